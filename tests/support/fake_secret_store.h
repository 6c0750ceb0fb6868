// A keyring in memory that answers at once, or says none runs. It outlives the
// lists of a test, as the desktop's outlives the program, so a test can restart
// a list against the same one.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/secret_store.h"

namespace fm::test {

class FakeSecretStore : public SecretStore {
  public:
    // No keyring runs: nothing is kept and every lookup answers Unavailable.
    void setAvailable(bool available) {
        std::lock_guard lock(mutex_);
        available_ = available;
    }

    // Lookups wait for answerHeldLookups(), as a keyring being started or unlocked makes
    // them wait.
    void holdLookups() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void answerHeldLookups() {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
            held.swap(held_);
        }
        for (auto& answer : held)
            answer();
    }

    void keep(const SecretKey& key, const std::string& secret,
              std::function<void(bool)> done = {}) override {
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
            if (holding_) {
                held_.push_back([this, key, done] { lookUp(key, done); });
                --lookups_;
                return;
            }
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
    void forget(const std::string& owner, std::function<void()> done = {}) override {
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
    bool holding_ = false;
    std::vector<std::function<void()>> held_;
    std::map<std::string, Kept> kept_;
    int lookups_ = 0;
};

}  // namespace fm::test
