#include "http/verified_credentials.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <stdexcept>
#include <string>

namespace ovra::monitor {

VerifiedCredentials::VerifiedCredentials(size_t capacity) : capacity_(capacity) {
  if (gnutls_rnd(GNUTLS_RND_KEY, key_.data(), key_.size()) != 0) {
    throw std::runtime_error("cannot make a random key for the checked passwords");
  }
}

VerifiedCredentials::Digest VerifiedCredentials::DigestOf(
    const BasicCredentials& credentials) const {
  // The user's length first, so that no other split of the same bytes
  // gives the same digest.
  const std::string message = std::to_string(credentials.user.size()) + ":" + credentials.user +
                              credentials.password;
  Digest digest{};
  if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), message.data(),
                       message.size(), digest.data()) != 0) {
    // No digest: a zero one, which Add never keeps, so the password is checked.
    return {};
  }
  return digest;
}

bool VerifiedCredentials::Contains(const BasicCredentials& credentials) const {
  const Digest digest = DigestOf(credentials);
  std::lock_guard<std::mutex> lock(mu_);
  return digest != Digest{} && kept_.count(digest) != 0;
}

void VerifiedCredentials::Add(const BasicCredentials& credentials) {
  const Digest digest = DigestOf(credentials);
  if (digest == Digest{}) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (!kept_.insert(digest).second) return;
  order_.push_back(digest);
  if (order_.size() > capacity_) {
    kept_.erase(order_.front());
    order_.pop_front();
  }
}

void VerifiedCredentials::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  kept_.clear();
  order_.clear();
}

}  // namespace ovra::monitor
