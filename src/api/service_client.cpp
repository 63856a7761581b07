/*
 * Sends the service's HTTP requests through libcurl and turns their answers into ApiResult values.
 * Each request fills an Exchange in describe_request and attaches the shared cache of connections,
 * TLS sessions and name lookups. It then runs the transfer in perform and decodes the status and
 * body in decode_answer. download follows the same path with size and speed limits and returns the
 * raw bytes. A stop token aborts a transfer through curl's progress callback.
 */
#include "api/service_client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "base/address.h"
#include "base/text.h"
#include "store/file_io.h"

namespace murmelo::api {
namespace {

// Larger answers are not something the service sends; the body then counts as unreadable.
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
// A bundle of a few authorities is a few kilobytes.
constexpr std::uintmax_t kMaxAuthorityFileBytes = 1 << 20;

const char* user_agent() {
  return "Murmelo/" MURMELO_VERSION;
}

void init_curl_once() {
  static std::once_flag once;
  // curl_global_init is not thread-safe and must come before other curl calls, so every client
  // passes through this gate, which runs it once per process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string bytes;
  std::size_t limit = kMaxBodyBytes;
  bool overflowed = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // Returning fewer bytes than offered makes curl stop with CURLE_WRITE_ERROR, and `overflowed`
  // lets perform tell that apart from a transport failure. A chunk that would take the body past
  // the limit is refused whole.
  if (body->bytes.size() + n > body->limit) {
    body->overflowed = true;
    return 0;  // stops the transfer; the caller reads the body as unreadable
  }
  body->bytes.append(data, n);
  return n;
}

int abandon_when_stopped(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Any non-zero return aborts the transfer; curl calls this about once a second even while idle,
  // which bounds how long a stop takes to act.
  return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string trimmed_description(const char* buffer, CURLcode code) {
  std::string text = buffer;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  // The text is trimmed of trailing newlines and spaces; when nothing is left, curl's generic
  // description of the code is used instead.
  return text.empty() ? curl_easy_strerror(code) : text;
}

// One request and its answer, for the lifetime of the transfer: curl keeps pointers into it.
struct Exchange {
  std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  std::string url;
  std::string authorization;
  std::string payload;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Body answer;

  // Copying is deleted because curl holds the addresses of error_buffer and answer; with the
  // copies deleted no move is declared either, so an Exchange stays where it was built.
  Exchange() = default;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
};

// Build: every option of the transfer except the shared connection cache.
void describe_request(Exchange& exchange, std::string url, Method method,
                      const std::optional<std::string>& token, const std::optional<json>& body,
                      Millis time_limit, std::stop_token& stop) {
  CURL* h = exchange.easy.get();
  exchange.url = std::move(url);
  curl_easy_setopt(h, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, which in a multithreaded process could land on
  // any thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kPooledConnectionIdleSeconds);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveIdleSeconds);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, exchange.error_buffer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange.answer);
  // The progress callback is installed only for a token that can be stopped; curl keeps the
  // address of `stop`, so the token must outlive the transfer.
  if (stop.stop_possible()) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &abandon_when_stopped);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
  }

  curl_slist* raw_headers = nullptr;
  // Bodies go out at once rather than after a 100-continue round trip.
  raw_headers = curl_slist_append(raw_headers, "Expect:");
  if (token) {
    exchange.authorization = "Authorization: Bearer " + *token;
    raw_headers = curl_slist_append(raw_headers, exchange.authorization.c_str());
  }
  if (body) {
    exchange.payload = dump_json(*body);
    raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
  }
  // The exchange owns the list because curl reads it during the transfer, not only while the
  // options are set.
  exchange.headers.reset(raw_headers);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, exchange.headers.get());

  switch (method) {
    case Method::kGet:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::kHead:
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      break;
    case Method::kPost:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      break;
  }
  if (body) {
    // A body on GET or HEAD keeps that verb by name, since setting post fields would otherwise
    // send the request as a POST.
    if (method != Method::kPost) {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method == Method::kGet ? "GET" : "HEAD");
    }
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(exchange.payload.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, exchange.payload.c_str());
  } else if (method == Method::kPost) {
    // The empty body is given explicitly, so that a POST without one does not fall back to curl's
    // read callback.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }
}

// Perform: runs the transfer and gives the HTTP status, or the transport's failure. New
// connections are added to `connections_opened`.
Result<long, ApiError> perform(Exchange& exchange, std::atomic<std::uint64_t>& connections_opened) {
  CURL* h = exchange.easy.get();
  const CURLcode code = curl_easy_perform(h);
  long connects = 0;
  // CURLINFO_NUM_CONNECTS counts the connections opened for this transfer; a connection reused
  // from the cache adds 0.
  if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0) {
    connections_opened += static_cast<std::uint64_t>(connects);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A body cut at the size limit still comes with a status, so the transport counts as having
  // succeeded; the callers then see `overflowed`.
  const bool body_cut_short = code == CURLE_WRITE_ERROR && exchange.answer.overflowed;
  if (code != CURLE_OK && !body_cut_short) {
    return network_error(trimmed_description(exchange.error_buffer, code));
  }
  if (status <= 0) return network_error("no HTTP answer");
  return status;
}

}  // namespace

// The process-wide connection cache: one curl share handle whose connections, TLS sessions and name
// lookups every request uses, guarded by one mutex per kind of data as curl asks.
struct ServiceClient::Shared {
  CURLSH* share = nullptr;
  // One mutex for each curl_lock_data value, indexed by that value in lock and unlock, so
  // connection, TLS session and lookup data are locked independently of each other.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // The extra trusted authorities, loaded once and added to every new TLS context.
  std::vector<X509*> extra_authorities;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }

  static CURLcode add_authorities(CURL*, void* ssl_ctx, void* user) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    // Runs for each new TLS context and adds the loaded certificates to the authorities that the
    // context already trusts.
    for (X509* cert : static_cast<Shared*>(user)->extra_authorities) {
      X509_STORE_add_cert(store, cert);  // a certificate already present is not an error
    }
    return CURLE_OK;
  }

  Shared() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // The callbacks get this Shared through USERDATA, so it must not move once it is built;
    // make_unique keeps it in one place.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Shared() {
    curl_share_cleanup(share);
    // The certificates are freed only here, so they stay valid for add_authorities for the whole
    // life of the cache.
    for (X509* cert : extra_authorities) X509_free(cert);
  }

  // Reads every certificate of a PEM file; returns the reason when there is none to add.
  std::optional<std::string> load_authorities(const std::string& file) {
    const std::optional<std::string> pem = store::read_whole_file(file, kMaxAuthorityFileBytes);
    if (!pem) return "MURMELO_CA_FILE cannot be read: " + file;
    std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), &BIO_free);
    // Reads certificates one after another until the first one that fails to parse; the ones read
    // before it are kept.
    while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
      extra_authorities.push_back(cert);
    }
    if (extra_authorities.empty()) return "MURMELO_CA_FILE holds no PEM certificate: " + file;
    return std::nullopt;
  }
};

ServiceClient::ServiceClient(ServiceConfig config, platform::CredentialStore& credentials,
                             EventSink& events)
    : config_(std::move(config)), credentials_(credentials), events_(events) {
  init_curl_once();
  shared_ = std::make_unique<Shared>();
  if (!config_.ca_file.empty()) {
    // A bad CA file does not stop the client: the reason joins config_.problems, and requests go
    // on without the callback that adds authorities.
    if (auto problem = shared_->load_authorities(config_.ca_file))
      config_.problems.push_back(*problem);
  }
}

ServiceClient::~ServiceClient() = default;

void ServiceClient::use_connection_cache(void* easy) {
  curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
  if (!shared_->extra_authorities.empty()) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Shared::add_authorities);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, shared_.get());
  }
}

ApiResult<json> ServiceClient::request(Method method, std::string_view endpoint,
                                       const std::optional<std::string>& token,
                                       const std::optional<json>& body, Millis time_limit,
                                       std::stop_token stop) {
  Exchange exchange;
  if (!exchange.easy) return network_error("the HTTP client could not be created");
  describe_request(exchange, config_.endpoint_url(endpoint), method, token, body, time_limit, stop);
  use_connection_cache(exchange.easy.get());
  const long status = MURMELO_TRY(perform(exchange, connections_opened_));
  const Body& answer = exchange.answer;
  // An overflowed body is decoded as empty, so a success status gives null and a failure keeps
  // only its status.
  return decode_answer(status, answer.overflowed ? std::string_view() : answer.bytes);
}

ApiResult<std::string> ServiceClient::download(const std::string& url, const DownloadLimits& limits,
                                               std::stop_token stop) {
  // The address is checked before any transfer, and a problem with it is reported as a network
  // error with status 0.
  if (auto problem = address_problem(url, "https", "http")) {
    return network_error("refused address: " + *problem);
  }
  Exchange exchange;
  if (!exchange.easy) return network_error("the HTTP client could not be created");
  describe_request(exchange, url, Method::kGet, std::nullopt, std::nullopt, limits.time_limit,
                   stop);
  CURL* h = exchange.easy.get();
  exchange.answer.limit = limits.max_bytes;
  // An announced length over the limit is refused before a byte of the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // With a limit of 1, a transfer slower than one byte a second for the stall time is abandoned;
  // the stall time is in whole seconds and at least 1, so 2500 ms gives 2 and 400 ms gives 1.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                   std::max(1L, static_cast<long>(limits.stall_limit.count() / 1000)));
  use_connection_cache(h);
  const long status = MURMELO_TRY(perform(exchange, connections_opened_));
  // This is checked before the status, so a body over the limit is refused whatever the status
  // was.
  if (exchange.answer.overflowed) return network_error("the download is larger than allowed");
  if (status < 200 || status > 299) {
    ApiError error{"", kRequestFailed, 0};
    error.status = static_cast<std::uint16_t>(std::min<long>(status, 65535));
    return error;
  }
  return std::move(exchange.answer.bytes);
}

// Decode: the parsed answer below 400, else the service's failure with its code and message.
ApiResult<json> decode_answer(long status, std::string_view body) {
  json value = nullptr;
  if (!body.empty()) {
    // Parsing without exceptions yields a discarded value for malformed text, which becomes null
    // like an empty body.
    value = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) value = nullptr;
  }
  // Every status below 400, redirects included, passes the parsed value on; the value is null when
  // the body was empty or malformed.
  if (status < 400) return value;

  ApiError error{"", kRequestFailed, 0};
  error.status = static_cast<std::uint16_t>(std::min<long>(status, 65535));
  // For example, 401 with {"code":"signed_out","error":"Signed out."} gives code "signed_out",
  // that message and status 401, which signed_out() accepts. A body that is not an object keeps
  // "Request failed." and an empty code.
  if (value.is_object()) {
    if (auto it = value.find("code"); it != value.end() && it->is_string()) {
      error.code = it->get<std::string>();
    }
    // An empty message would leave the user with no word of what failed.
    if (auto it = value.find("error");
        it != value.end() && it->is_string() && !text::trim(it->get<std::string>()).empty()) {
      error.message = it->get<std::string>();
    }
  }
  return error;
}

void ServiceClient::sign_out_locally(const ApiError& error) {
  (void)credentials_.remove();  // errors are ignored: the token may already be gone
  // The event carries the service's message, or "Request failed." when the service gave none.
  emit_status(events_, "signed_out", error.message);
}

}  // namespace murmelo::api
