/*
 * Provides curl helpers that let tests reach local servers as an outside program would.
 * raw_exchange and LoopbackPeer open a bare connection with CURLOPT_CONNECT_ONLY and push or pull
 * raw bytes. browser_get fetches a page and follows redirects, and redirect_of reports where a
 * page redirects without following it. Failures give an empty string or false instead of failing
 * the test, and the looping reads and writes give up after 10 s.
 */
#include "service_fixture.h"

#include <curl/curl.h>

#include <chrono>
#include <thread>

namespace murmelo::testing {
namespace {

// curl write callback: it appends each chunk to the string passed as write data and returns the
// full size, since any other return makes curl abort the transfer.
std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  CURL* h = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // CONNECT_ONLY makes perform stop once connected, leaving the socket to curl_easy_send and
  // curl_easy_recv.
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  std::string answer;
  if (curl_easy_perform(h) != CURLE_OK) {
    curl_easy_cleanup(h);
    return answer;
  }
  // One deadline covers both the sending and the reading.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t sent = 0;
  while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    std::size_t n = 0;
    const CURLcode code = curl_easy_send(h, bytes.data() + sent, bytes.size() - sent, &n);
    // CURLE_AGAIN means the socket is not ready yet; the short sleep keeps the loop from spinning.
    if (code == CURLE_AGAIN) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (code != CURLE_OK) break;
    sent += n;
  }
  while (std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    std::size_t n = 0;
    const CURLcode code = curl_easy_recv(h, buffer, sizeof buffer, &n);
    if (code == CURLE_AGAIN) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    // A read of zero bytes means the server closed the connection, which ends the answer.
    if (code != CURLE_OK || n == 0) break;
    answer.append(buffer, n);
  }
  curl_easy_cleanup(h);
  return answer;
}

std::string browser_get(const std::string& url, const std::string& ca_file) {
  CURL* h = curl_easy_init();
  std::string body;
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_cleanup(h);
  // Any transfer error gives an empty string, the same as an empty page.
  return code == CURLE_OK ? body : std::string();
}

LoopbackPeer::LoopbackPeer(std::uint16_t port) : handle_(curl_easy_init()) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle_, CURLOPT_CONNECT_ONLY, 1L);
  // connected_ records whether connecting worked; when it is false, send returns false for
  // non-empty bytes and both reads return an empty string.
  connected_ = curl_easy_perform(handle_) == CURLE_OK;
}

LoopbackPeer::~LoopbackPeer() {
  curl_easy_cleanup(handle_);
}

bool LoopbackPeer::send(const std::string& bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t sent = 0;
  while (connected_ && sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    std::size_t n = 0;
    const CURLcode code = curl_easy_send(handle_, bytes.data() + sent, bytes.size() - sent, &n);
    if (code == CURLE_AGAIN) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (code != CURLE_OK) return false;
    sent += n;
  }
  // True only when every byte went out; a timeout or an unconnected peer leaves sent short.
  return sent == bytes.size();
}

std::string LoopbackPeer::received_so_far() {
  std::string received;
  while (connected_) {
    char buffer[4096];
    std::size_t n = 0;
    // Takes only what is already waiting: CURLE_AGAIN ends this loop at once instead of being
    // retried.
    if (curl_easy_recv(handle_, buffer, sizeof buffer, &n) != CURLE_OK || n == 0) break;
    received.append(buffer, n);
  }
  return received;
}

std::string LoopbackPeer::receive_until_closed() {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Unlike received_so_far, it retries on CURLE_AGAIN until the server closes, an error occurs or
  // 10 s pass.
  while (connected_ && std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    std::size_t n = 0;
    const CURLcode code = curl_easy_recv(handle_, buffer, sizeof buffer, &n);
    if (code == CURLE_AGAIN) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (code != CURLE_OK || n == 0) break;
    received.append(buffer, n);
  }
  return received;
}

std::string redirect_of(const std::string& url) {
  CURL* h = curl_easy_init();
  std::string body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  std::string location;
  // With redirects not followed, CURLINFO_REDIRECT_URL gives the address curl would go to next;
  // the string belongs to the handle, so it is copied before cleanup.
  char* redirect = nullptr;
  if (curl_easy_perform(h) == CURLE_OK &&
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
    location = redirect;
  }
  curl_easy_cleanup(h);
  return location;
}

}  // namespace murmelo::testing
