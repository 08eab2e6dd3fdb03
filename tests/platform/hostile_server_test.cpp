// Whole-resource reads against servers that misbehave on purpose.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/url_read.h"
#include "support/http_server.h"

namespace vellora {
namespace {

using testing::HostileCase;
using testing::RawHttpServer;
using namespace std::chrono_literals;

class ReadUrlHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ReadUrlHostileTest, GivesNothingWithinItsLimitsAndTheNextReadWorks) {
  auto server = std::make_unique<RawHttpServer>(GetParam().responder);
  UrlReadLimits limits;
  limits.stall = 1s;
  limits.total = 2s;
  auto read = std::async(std::launch::async, [&limits, url = server->Url("/")] {
    return ReadUrl(Text::FromGbk(url), limits);
  });
  // A read that outlasts its limits by far fails the test instead of hanging it: the stopped
  // server ends it.
  const bool ended = read.wait_for(30s) == std::future_status::ready;
  server.reset();
  EXPECT_TRUE(ended) << "the read outlasted its limits";
  EXPECT_EQ(read.get(), "");
  const RawHttpServer good(RawHttpServer::AnswerOk("ok"));
  EXPECT_EQ(ReadUrl(Text::FromGbk(good.Url("/"))), "ok");
}

// The trickle outpaces the stall limit: only a limit on the whole read ends it.
INSTANTIATE_TEST_SUITE_P(Cases, ReadUrlHostileTest,
                         ::testing::ValuesIn(testing::HostileCases({.trickle_interval = 100ms})),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vellora
