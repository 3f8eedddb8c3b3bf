/*
 * Builds metrics text from plain values: MetricFamily writes a family's two header lines,
 * MetricSample one sample line, and both pass free text through Escaped.
 */
#include "host/console/MetricsText.h"

#include <cmath>
#include <cstdio>

namespace visasys::serve {

namespace {

// Works byte by byte; quotes is set for label values, which stand between quotes, and not for help
// text.
std::string Escaped(const std::string& text, bool quotes) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' && quotes) {
      escaped += "\\\"";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string NumberText(double value) {
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (std::isnan(value)) return "NaN";
  // Whole numbers print in full, as 1234567891 would lose its last digit under %.9g. Below 1e15 a
  // double holds them exactly and the cast cannot overflow; infinities and NaN have already
  // returned.
  if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

std::string EscapeLabelValue(const std::string& value) { return Escaped(value, true); }
std::string EscapeHelp(const std::string& help) { return Escaped(help, false); }

std::string MetricFamily(const std::string& name, const std::string& type, const std::string& help) {
  return "# HELP " + name + " " + EscapeHelp(help) + "\n# TYPE " + name + " " + type + "\n";
}

std::string MetricSample(const std::string& name, const MetricLabels& labels, double value) {
  std::string line = name;
  if (!labels.empty()) {
    line += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
      line += (i == 0 ? "" : ",") + labels[i].first + "=\"" + EscapeLabelValue(labels[i].second) + "\"";
    }
    line += '}';
  }
  return line + " " + NumberText(value) + "\n";
}

}  // namespace visasys::serve
