// File names from URLs: whatever the URL, a name the transfer accepts is one component in
// the folder directory (not empty, not "." or "..", no '/' and no NUL).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/ftp_replies.h"
#include "download/ftp_transfer.h"
#include "download/transfer_common.h"
#include "intercept/intake.h"

namespace {
void acceptedOnlyIfInside(const std::string& name) {
    if (fm::detail::fileNameProblem(name))
        return;
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    acceptedOnlyIfInside(fm::detail::fileNameOfUrl(url));
    acceptedOnlyIfInside(fm::targetFileNameOf(url));
    acceptedOnlyIfInside(url);
    (void)fm::detail::protocolTagOf(url);
    (void)fm::detail::ftpLocationOf(url);
    (void)fm::detail::byteCountOf150(url);
    return 0;
}
