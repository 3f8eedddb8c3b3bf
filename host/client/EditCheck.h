// Results of the calls that change the VISA configuration file. E_FAIL and E_ACCESSDENIED
// come back when the expert cannot read or write that file, and bring no message: then the
// file is looked at, and what is wrong with it becomes the detail.
#pragma once

#include <string>

#include "host/client/Plugin.h"

namespace visasys {

// The detail for a failed edit: `detail`, and for E_FAIL or E_ACCESSDENIED what is wrong with
// the VISA configuration file, if anything.
std::string EditDetail(Expert& expert, HRESULT result, const std::string& detail);
// Check() for the calls that change the configuration file (detail as above).
HRESULT CheckEdit(Expert& expert, HRESULT result, const std::string& what, const std::string& detail = {});

}  // namespace visasys
