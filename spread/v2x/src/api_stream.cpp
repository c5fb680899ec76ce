// The report stream of production: the client API's stream calls on the
// sheet's context.
#include "cvnapi_instance.h"
#include "cvnapi_process.h"
#include "cvnapi_stream.h"
#include "query_run.hpp"

namespace cvn::v2x {

std::int32_t ApiStream::begin_report(std::uint8_t output, std::uint8_t lock) {
    return CvnBeginReport(context_, output, lock);
}

std::int32_t ApiStream::begin_update() {
    return CvnBeginUpdate(context_, 1, 1);
}

std::int32_t ApiStream::send(const char* text) {
    return CvnSendString(context_, text);
}

std::int32_t ApiStream::end_report() {
    return CvnEndReport(context_);
}

std::int32_t ApiStream::end_update() {
    return CvnEndUpdate(context_);
}

std::int32_t ApiStream::next(char** text) {
    return CvnGetString(context_, text);
}

void ApiStream::free_string(char* text) {
    (void)CvnFree(instance_, text);
}

void ApiStream::abort() {
    (void)cVNAbort(context_);
}

}  // namespace cvn::v2x
