// The desktop's keyring through libsecret: the Secret Service on the session
// bus (GNOME Keyring, KWallet, KeePassXC...). Its calls are made on a thread of
// its own, one at a time in the order asked, since the service may take
// seconds to answer or to be started; answers come back on that thread.
#pragma once

#include <functional>

#include "core/secret_store.h"
#include "core/serial_worker.h"

namespace fm {

class LibsecretStore : public SecretStore {
  public:
    LibsecretStore() = default;
    // Carries out what was asked before it goes (a kept or forgotten password is not lost),
    // then ends its thread.
    ~LibsecretStore() override = default;
    LibsecretStore(const LibsecretStore&) = delete;
    LibsecretStore& operator=(const LibsecretStore&) = delete;

    void keep(const SecretKey& key, const std::string& secret,
              std::function<void(bool kept)> done = {}) override;
    void lookUp(const SecretKey& key, std::function<void(const SecretLookup&)> done) override;
    void forget(const std::string& owner, std::function<void()> done = {}) override;

  private:
    SerialWorker calls_;
};

}  // namespace fm
