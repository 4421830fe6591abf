#pragma once

#include <span>
#include <string>
#include <string_view>

namespace framework {

// The application protocol, which serves the application's own pages at its local origin.
inline constexpr std::string_view app_protocol_scheme = "tindra";
inline constexpr std::string_view app_protocol_origin = "tindra://localhost";

// Who is calling: a page the application serves itself, or any other page with its address.
struct CallerOrigin {
  bool local = false;
  std::string url;
};

// Classifies the calling page from its address as the transport reports it with the call (a
// whole address or a bare origin such as "https://example.com"). The page is local when its
// address has the application protocol's scheme and host, or when its scheme is one of the
// custom schemes that plug-ins registered; any other address, and text that is not an address,
// is remote.
CallerOrigin classify_caller(std::string_view address,
                             std::span<const std::string> custom_schemes = {});

}  // namespace framework
