// A keyring in memory that answers at once, or says none runs. It outlives the
// lists of a test, as the desktop's outlives the program, so a test can restart
// a list against the same one.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/secret_store.h"

namespace fm::test {

class FakeSecretStore : public SecretStore {
  public:
    // No keyring runs: nothing is kept and every lookup answers Unavailable.
    void setAvailable(bool available) {
        std::lock_guard lock(mutex_);
        available_ = available;
    }

    void keep(const SecretKey& key, const std::string& secret,
              std::function<void(bool)> done) override {
        bool kept = false;
        {
            std::lock_guard lock(mutex_);
            if (available_) {
                kept_[key.owner] = {key, secret};
                kept = true;
            }
        }
        if (done)
            done(kept);
    }
    void lookUp(const SecretKey& key, std::function<void(const SecretLookup&)> done) override {
        SecretLookup answer;
        {
            std::lock_guard lock(mutex_);
            ++lookups_;
            const auto it = kept_.find(key.owner);
            if (!available_)
                answer.status = SecretLookup::Status::Unavailable;
            else if (it == kept_.end() || it->second.key.origin != key.origin ||
                     it->second.key.user != key.user)
                answer.status = SecretLookup::Status::Missing;
            else
                answer = {SecretLookup::Status::Found, it->second.secret};
        }
        done(answer);
    }
    void forget(const std::string& owner, std::function<void()> done) override {
        {
            std::lock_guard lock(mutex_);
            if (available_)
                kept_.erase(owner);
        }
        if (done)
            done();
    }

    // What is kept now, by owner.
    struct Kept {
        SecretKey key;
        std::string secret;
    };
    std::map<std::string, Kept> kept() const {
        std::lock_guard lock(mutex_);
        return kept_;
    }
    int lookups() const {
        std::lock_guard lock(mutex_);
        return lookups_;
    }

  private:
    mutable std::mutex mutex_;
    bool available_ = true;
    std::map<std::string, Kept> kept_;
    int lookups_ = 0;
};

}  // namespace fm::test
