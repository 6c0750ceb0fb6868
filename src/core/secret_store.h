// Secrets kept by the desktop (its Secret Service), as the logic sees them: a
// password kept under a key, looked up and forgotten. The desktop's keyring
// stands behind it (platform/libsecret_store.h); tests use a fake.
//
// Every call returns at once: the keyring may take seconds to answer (or to be
// started), so the answer comes later through `done`, on a thread of the
// store's (or, in a fake, before the call returns). Calls are carried out in
// the order they were made, so a forget after a keep forgets what was kept.
#pragma once

#include <functional>
#include <string>

namespace fm {

// What a secret is kept under. A secret is only ever handed back for the same
// origin and user, so a password cannot reach another server.
struct SecretKey {
    std::string origin;  // "scheme://host:port" (detail::originOf)
    std::string user;    // the user name it is the password of
    std::string owner;   // what holds it: the downloads list's file and its download
};

struct SecretLookup {
    enum class Status {
        Found,
        Missing,      // the keyring answered: nothing under the key
        Unavailable,  // no keyring answered (none runs, it is locked, or it failed)
    };
    Status status = Status::Unavailable;
    std::string secret;  // when Found
};

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // Keeps `secret` under `key`, replacing whatever key.owner had kept before
    // (under any origin); `done` hears whether a keyring took it.
    virtual void keep(const SecretKey& key, const std::string& secret,
                      std::function<void(bool kept)> done = {}) = 0;
    virtual void lookUp(const SecretKey& key, std::function<void(const SecretLookup&)> done) = 0;
    // Forgets whatever `owner` (SecretKey::owner) kept, if anything; `done`
    // hears when it is done.
    virtual void forget(const std::string& owner, std::function<void()> done = {}) = 0;
};

}  // namespace fm
