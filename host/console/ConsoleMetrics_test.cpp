// The console's metrics on their own: label values and help texts escaped as the text format
// wants them, and what each edit's answer counts as.
#include <gtest/gtest.h>

#include "host/console/ConsoleMetrics.h"
#include "host/console/MetricsText.h"

namespace visasys::serve {
namespace {

// Label values escape the quote, the backslash and the line break; help texts escape the last two
// and keep the quote as it is. The samples show that an empty label value is still written, and
// that without labels the braces go too.
TEST(MetricsTextTest, LabelValuesAndHelpAreEscaped) {
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"plain", "plain"}, {"a\"b", "a\\\"b"}, {"back\\slash", "back\\\\slash"}, {"two\nlines", "two\\nlines"},
      {"\\\"\n", "\\\\\\\"\\n"}, {"Ω", "Ω"}};
  for (const auto& [value, escaped] : labels) EXPECT_EQ(EscapeLabelValue(value), escaped) << value;
  EXPECT_EQ(EscapeHelp("a \"quote\" \\ and\nmore"), "a \"quote\" \\\\ and\\nmore");
  EXPECT_EQ(MetricSample("m", {{"a", "x\"y"}, {"b", ""}}, 2), "m{a=\"x\\\"y\",b=\"\"} 2\n");
  EXPECT_EQ(MetricSample("m", {}, 0.25), "m 0.25\n");
}

// Six answers go in under one action: two saves, one failed save and three refusals. Only the two
// saves may reach the histogram and the count by action.
TEST(ConsoleMetricsTest, AnEditCountsAsASaveAFailedSaveOrARefusalByItsAnswer) {
  ConsoleMetrics metrics;
  const struct {
    int status;
    double seconds;
  } edits[] = {{200, 0.004}, {201, 0.3}, {500, 0.01}, {409, 0.001}, {400, 0.001}, {404, 0.001}};
  for (const auto& edit : edits) {
    metrics.CountEdit("alias", std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(edit.seconds)),
                      edit.status);
  }
  // The saves took 0.004 s and 0.3 s. The first is in every bucket from 0.005 up, the second only
  // from 0.5 up, so the bucket of 0.25 still holds 1 and that of 0.5 holds 2. The failed save of
  // 0.01 s would show in the 0.25 bucket if it were counted.
  const std::string text = metrics.Render({});
  EXPECT_NE(text.find("visasys_config_save_duration_seconds_count 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("visasys_config_save_duration_seconds_bucket{le=\"0.005\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("visasys_config_save_duration_seconds_bucket{le=\"0.25\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("visasys_config_save_duration_seconds_bucket{le=\"0.5\"} 2\n"), std::string::npos);
  EXPECT_NE(text.find("visasys_config_save_failures_total 1\n"), std::string::npos);
  EXPECT_NE(text.find("visasys_edits_refused_total 3\n"), std::string::npos);
  EXPECT_NE(text.find("visasys_edits_total{action=\"alias\"} 2\n"), std::string::npos);
}

// Two notices, one own edit and one file change go through CountChange; the own edit must leave
// its action's counter at 0.
TEST(ConsoleMetricsTest, TheFeedsEventsAreCountedBySource) {
  ConsoleMetrics metrics;
  ChangeEvent notice;
  notice.source = ChangeEvent::Source::kNotice;
  notice.kind = "added";
  ChangeEvent edit;  // counted as the API answers it, not again here
  edit.source = ChangeEvent::Source::kEdit;
  edit.action = "serial";
  ChangeEvent file;
  file.source = ChangeEvent::Source::kFile;
  for (const ChangeEvent* event : {&notice, &notice, &edit, &file}) metrics.CountChange(*event);
  const std::string text = metrics.Render({});
  EXPECT_NE(text.find("visasys_notices_total{kind=\"added\"} 2\n"), std::string::npos) << text;
  // A kind that was never seen is expected at zero, not missing.
  EXPECT_NE(text.find("visasys_notices_total{kind=\"removed\"} 0\n"), std::string::npos);
  EXPECT_NE(text.find("visasys_edits_total{action=\"serial\"} 0\n"), std::string::npos);
  EXPECT_NE(text.find("visasys_config_file_changes_total 1\n"), std::string::npos);
}

}  // namespace
}  // namespace visasys::serve
