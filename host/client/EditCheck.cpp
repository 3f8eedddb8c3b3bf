/*
 * Turns a failed configuration edit into a HostError whose detail also covers the file's own
 * problem, looked up only after the failure.
 */
#include "host/client/EditCheck.h"

#include "host/client/ConfigFileCheck.h"
#include "host/client/Errors.h"

namespace visasys {

std::string EditDetail(Expert& expert, HRESULT result, const std::string& detail) {
  if (result != E_FAIL && result != E_ACCESSDENIED) return detail;
  const std::string problem = DescribeConfigFileProblem(expert.ConfigFilePath());
  if (problem.empty()) return detail;
  return detail.empty() ? problem : detail + "; " + problem;
}

HRESULT CheckEdit(Expert& expert, HRESULT result, const std::string& what, const std::string& detail) {
  // Returning here spares a successful edit the look at the file.
  if (SUCCEEDED(result)) return result;
  return Check(result, what, EditDetail(expert, result, detail));
}

}  // namespace visasys
