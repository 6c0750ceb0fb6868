#include "platform/libsecret_store.h"

#include <libsecret/secret.h>

#include <utility>

namespace fm {

namespace {

// The program's own kind of item in the keyring; "owner" lets a download's entry be found and
// forgotten whatever server it was for.
const SecretSchema* passwordSchema() {
    static const SecretSchema schema = {"org.fetchmoor.Password",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"origin", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"owner", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// True when the call went through; a failure (no service, a locked keyring the user did not
// open) is not the caller's to tell apart.
bool succeeded(GError* error) {
    if (!error)
        return true;
    g_error_free(error);
    return false;
}

bool clearOwner(const std::string& owner) {
    GError* error = nullptr;
    secret_password_clear_sync(passwordSchema(), nullptr, &error, "owner", owner.c_str(), nullptr);
    return succeeded(error);
}

bool store(const SecretKey& key, const std::string& secret) {
    if (!clearOwner(key.owner))
        return false;
    // What the keyring's own window lists it as.
    const std::string label = "Fetchmoor: password of " + key.user + " at " + key.origin;
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   secret.c_str(), nullptr, &error, "origin", key.origin.c_str(),
                                   "user", key.user.c_str(), "owner", key.owner.c_str(), nullptr);
    return succeeded(error) && stored;
}

SecretLookup lookUpNow(const SecretKey& key) {
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(passwordSchema(), nullptr, &error, "origin", key.origin.c_str(),
                                    "user", key.user.c_str(), "owner", key.owner.c_str(), nullptr);
    if (!succeeded(error))
        return {SecretLookup::Status::Unavailable, {}};
    if (!found)
        return {SecretLookup::Status::Missing, {}};
    SecretLookup answer{SecretLookup::Status::Found, found};
    secret_password_free(found);
    return answer;
}

}  // namespace

void LibsecretStore::keep(const SecretKey& key, const std::string& secret,
                          std::function<void(bool)> done) {
    calls_.run([key, secret, done = std::move(done)] {
        const bool kept = store(key, secret);
        if (done)
            done(kept);
    });
}

void LibsecretStore::lookUp(const SecretKey& key, std::function<void(const SecretLookup&)> done) {
    calls_.run([key, done = std::move(done)] { done(lookUpNow(key)); });
}

void LibsecretStore::forget(const std::string& owner, std::function<void()> done) {
    calls_.run([owner, done = std::move(done)] {
        clearOwner(owner);
        if (done)
            done();
    });
}

}  // namespace fm
