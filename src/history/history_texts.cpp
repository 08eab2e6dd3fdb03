/*
 * Builds the texts the program shows or writes about a route's search history: the failing-route
 * tooltip, the paused and resumed status lines, the tray tip, fare and outcome wording, a fare
 * summary and the CSV export. FareNumber formats fares for both the screen and the CSV.
 * SummarizeFares walks the records once, and SummaryLine turns one of its results into a label.
 * HistoryCsv writes one line per record, running the city and date texts through CsvField.
 */
#include "history/history_texts.h"

#include <cmath>
#include <cstdio>

#include "platform/ascii.h"

namespace vellora {
namespace {

// Quoted when it holds a separator, a quote or a line break; a leading formula character is
// defused, as a city name from a data file must never run as a spreadsheet formula.
std::string CsvField(const std::string& utf8) {
  // The apostrophe goes in before the quoting check, so "=A1,B" becomes "'=A1,B" and is then
  // quoted as a whole.
  std::string field = utf8;
  if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                         field[0] == '\t')) {
    field.insert(0, 1, '\'');
  }
  // Most city names need neither quotes nor escaping and come back as they are.
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    // Each quote is doubled inside the quoted field, so a"b is written as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string FareNumber(double fare) {
  char text[64];
  // Whole yuan print without a fraction; the site's half-yuan fares keep theirs.
  if (std::fabs(fare - std::round(fare)) < 1e-9 && std::fabs(fare) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", fare);
  } else {
    std::snprintf(text, sizeof text, "%.2f", fare);
  }
  return text;
}

}  // namespace

Text FailingRouteTip(const FailingRun& run) {
  // A blocked run shows the site's refusal even when it is shorter than kFailingRunLength.
  if (run.blocked) return "站点限制访问"_gbk;
  // With kFailingRunLength at 3, runs of 0 to 2 give no tooltip.
  if (run.count < kFailingRunLength) return Text();
  return "自 "_gbk + Text::FromGbk(StoredTime(run.since)) + " 起连续 "_gbk +
         IntegerText(run.count) + " 次搜索失败或未搜索到航班"_gbk;
}

Text HistoryPausedStatus(HistoryFault fault) {
  // This default reason stands for kNone, kOther and any value the switch does not name.
  const char* reason = "数据库出错";
  switch (fault) {
    case HistoryFault::kCannotOpen:
      reason = "无法打开文件";
      break;
    case HistoryFault::kReadOnly:
      reason = "文件不可写";
      break;
    case HistoryFault::kNewerFile:
      reason = "文件来自更新的版本";
      break;
    case HistoryFault::kDiskFull:
      reason = "磁盘已满";
      break;
    case HistoryFault::kDamaged:
      reason = "文件已损坏";
      break;
    case HistoryFault::kDiskError:
      reason = "读写出错";
      break;
    case HistoryFault::kNone:
    case HistoryFault::kOther:
      break;
  }
  // The reasons are plain UTF-8 literals, so they are converted with FromUtf8 while the prefix is
  // a GBK literal.
  return "状态:历史记录暂停:"_gbk + Text::FromUtf8(reason);
}

Text HistoryResumedStatus() { return "状态:历史记录已恢复"_gbk; }

Text TrayTipWithFailures(int failing_routes, bool site_blocked) {
  // The site refusing everyone is the news; the routes' own failures wait behind it.
  if (site_blocked) return "Vellora - 站点限制访问"_gbk;
  // A count of zero, or a negative one, gives the bare program name.
  if (failing_routes <= 0) return Text::FromGbk("Vellora");
  return Text::FromGbk("Vellora - ") + IntegerText(failing_routes) + " 条航线搜索失败"_gbk;
}

Text FareText(std::optional<double> fare) {
  if (!fare) return Text();
  // For example, 680 gives "￥680" and 560.5 gives "￥560.50".
  return "￥"_gbk + Text::FromGbk(FareNumber(*fare));
}

Text OutcomeText(SearchOutcome outcome) {
  switch (outcome) {
    case SearchOutcome::kFaresFound:
      return "有票"_gbk;
    case SearchOutcome::kNothingFound:
      return "未搜索到"_gbk;
    case SearchOutcome::kBlocked:
      return "站点限制访问"_gbk;
    case SearchOutcome::kFailed:
      // kFailed, and any value not listed, falls out of the switch to the failure text below.
      break;
  }
  return "搜索失败"_gbk;
}

FareSummary SummarizeFares(const std::vector<SearchRecord>& records) {
  FareSummary summary;
  for (const SearchRecord& record : records) {
    if (!record.lowest_fare) continue;
    const TimedFare fare{*record.lowest_fare, record.searched_at};
    // The strict comparisons keep the first of equal fares. Records come oldest first, so that is
    // the earliest. latest is overwritten at every fare, so it ends on the last record that has
    // one.
    if (!summary.lowest || fare.fare < summary.lowest->fare) summary.lowest = fare;
    if (!summary.highest || fare.fare > summary.highest->fare) summary.highest = fare;
    summary.latest = fare;
  }
  return summary;
}

Text SummaryLine(const char* caption_utf8, const std::optional<TimedFare>& fare) {
  const Text caption = Text::FromUtf8(caption_utf8);
  // With no fare, "最低" gives "最低 -".
  if (!fare) return caption + Text::FromGbk(" -");
  return caption + Text::FromGbk(" ") + FareText(fare->fare) + Text::FromGbk("  ") +
         Text::FromGbk(StoredTime(fare->at));
}

std::string HistoryCsv(const std::vector<SearchRecord>& records) {
  std::string csv = "\xEF\xBB\xBF";
  // Every line, the header included, ends in CRLF.
  csv += "搜索时间,出发城市,到达城市,出发日期,最低价,航班数,结果\r\n";
  for (const SearchRecord& record : records) {
    csv += StoredTime(record.searched_at) + ',' + CsvField(record.departure.ToUtf8()) + ',' +
           CsvField(record.arrival.ToUtf8()) + ',' + CsvField(record.departure_date.ToUtf8()) +
           ',' + (record.lowest_fare ? FareNumber(*record.lowest_fare) : std::string()) + ',' +
           std::to_string(record.flight_count) + ',' + OutcomeText(record.outcome).ToUtf8() +
           "\r\n";
  }
  return csv;
}

}  // namespace vellora
