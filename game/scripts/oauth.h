#pragma once
// What the jam-site login library offers besides its scripts.

#include <string>

namespace oauth {

// count characters of the 62-character alphabet from the system's random
// source; empty when the source fails.
std::string SecureRandomText(int count);

// The globals the asset's top-level code binds, in binding order.
int BindingCount();
const char* BindingName(int i);

} // namespace oauth

class KXObjectBase;

#include <cstddef>
#include <map>

namespace oauth {

// Where the jam site is and who the game is to it: the environment
// (DRIFTLING_JAMSITE_URL, ..._CLIENT_ID, ..._CLIENT_SECRET, ..._GAME_TOKEN)
// over jamsite.ini beside the data file. usable: the address is https, or
// http on a loopback host.
struct Settings {
    std::string baseUrl, clientId, clientSecret, gameToken;
    bool usable = false;
};
Settings ReadSettings(const std::string& iniPath);
bool BaseUrlAllowed(const std::string& url);
// Reads the settings beside the running game's data file.
void LoadSettings(KXObjectBase* self);
const Settings& CurrentSettings();

std::string PercentEncode(const std::string& text);
std::string PercentDecode(const std::string& text);
// The S256 code challenge of a verifier (base64url of its SHA-256, unpadded).
std::string PkceChallenge(const std::string& verifier);

// The browser's request as the loopback listener reads it: a request head
// gathered per connection up to this many bytes.
constexpr size_t kMaxRequestHead = 8192;
struct Request {
    bool wellFormed = false;
    std::string method, path;
    std::map<std::string, std::string> query; // decoded; the first of a repeated key
};
Request ParseRequestHead(const std::string& head);
size_t PendingConnections();

// A token reply is judged by its status before its body is parsed.
enum class ReplyCheck { Good, BadStatus, NotJsonObject, NoAccessToken };
ReplyCheck CheckTokenReply(double httpStatus, const std::string& body);

// The sign-in could not start or was refused: the menu's row says so.
void LoginFailed(KXObjectBase* self);

} // namespace oauth
