#pragma once

// Routes as Windows' profile functions write them (here in UTF-8; tests store them as GBK).
namespace vellora::testing {

inline constexpr char kThreeRoutes[] =
    "[0110080000]\r\n出发城市=青岛\r\n到达城市=成都\r\n出发日期=2013-01-11\r\n心理价位=500\r\n"
    "提示方式=气泡\r\n"
    "[0110080001]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-02-01\r\n心理价位=600\r\n"
    "提示方式=音乐\r\n"
    "[0110080002]\r\n出发城市=广州\r\n到达城市=西安\r\n出发日期=2013-03-01\r\n心理价位=700\r\n"
    "提示方式=气泡\r\n";

}  // namespace vellora::testing
