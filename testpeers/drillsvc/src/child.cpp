// Where the cvndrillsvc program is, for the child runner.
#include "cvn/drillsvc/child.hpp"

#ifndef CVNDS_EXECUTABLE
#define CVNDS_EXECUTABLE "cvndrillsvc"
#endif

namespace cvn::drillsvc {

std::string executable_path() {
    return CVNDS_EXECUTABLE;
}

}  // namespace cvn::drillsvc
