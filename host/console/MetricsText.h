// The Prometheus text exposition format (version 0.0.4), as `GET /metrics` answers: families
// with their HELP and TYPE lines, samples with escaped label values. Pure functions.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace visasys::serve {

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

using MetricLabels = std::vector<std::pair<std::string, std::string>>;

// A label value as the format wants it: '\' as "\\", '"' as "\"", a line feed as "\n".
std::string EscapeLabelValue(const std::string& value);
// The text of a HELP line: '\' as "\\", a line feed as "\n".
std::string EscapeHelp(const std::string& help);

// "# HELP NAME HELP\n# TYPE NAME TYPE\n"
std::string MetricFamily(const std::string& name, const std::string& type, const std::string& help);
// "NAME{a="x",b="y"} VALUE\n" (no braces without labels).
std::string MetricSample(const std::string& name, const MetricLabels& labels, double value);

}  // namespace visasys::serve
