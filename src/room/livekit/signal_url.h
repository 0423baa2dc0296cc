#pragma once
// The address of the room server's signaling socket, built from the address the page passes.
#include <string>

#include "framework/core/result.h"

namespace kovala_desktop_lib::room::livekit {

using kovala_framework::Result;

// The protocol revision and client identity announced when joining.
inline constexpr int kProtocolVersion = 12;
inline constexpr const char* kSdkName = "cpp";
inline constexpr const char* kSdkVersion = KOVALA_VERSION;

// ws, wss, http or https address of the server (any path is kept, "/rtc" appended) plus the
// join query: access_token, auto_subscribe, sdk, version, protocol. Always answers a ws or wss
// address.
Result<std::string> build_signal_url(const std::string& server_url, const std::string& token);

// The same address in the http/https form the HTTP stack opens the WebSocket handshake with.
std::string handshake_url(const std::string& signal_url);

std::string percent_encode(const std::string& text);

}  // namespace kovala_desktop_lib::room::livekit
