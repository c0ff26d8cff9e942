/*
 * Carries one client connection from name look-up to close. A connect classifies the host text,
 * resolves a name on a helper thread, races the addresses found and adopts the winner in place of
 * the socket Create made. A start tick and a budget bound that stretch; look-up, race, TLS
 * handshake and readiness waits draw on it until the first Send or Close lifts the bound. Other
 * threads reach in through an atomic switch and a mutex round the handle, and the connect loops
 * poll that switch in short steps. Create must come first, since it makes the handle and clears
 * the switch.
 */
#include "email/net/client_socket.h"

#include <chrono>
#include <condition_variable>
#include <new>
#include <utility>

#include "email/net/server_address.h"
#include "frame/fault_switch.h"

namespace email {
namespace {

constexpr uint32_t kUnbounded = 0xFFFFFFFFu;
// How often a connect under way looks at the interrupt switch.
constexpr uint32_t kStepMs = 100;
// The head start of each connect attempt before the next one (RFC 8305).
constexpr uint32_t kHeadStartMs = 250;
// Most addresses of one name tried.
constexpr size_t kMaxAttempts = 16;

// Null stands for SystemLookup. Resolve loads it once per name, so a later change does not touch a
// look-up already started.
std::atomic<ClientSocket::NameLookup> gNameLookup{nullptr};

// One name look-up, shared by the connect waiting for it and the thread
// doing it (which may outlive the wait).
struct NameLookupJob {
  ClientSocket::NameLookup resolve = nullptr;
  std::string name;
  uint16_t port = 0;
  std::mutex lock;
  std::condition_variable done;
  // Set last, under `lock`; the waiter reads code, addresses and reason after it has seen this
  // true.
  bool finished = false;
  uint32_t code = 0;
  std::vector<platform::SocketAddress> addresses;
  std::string reason;
};

// The thread's side; `job` is a heap copy of the shared pointer, freed here.
void RunNameLookup(void* job) {
  // Declared first, so destroyed last: the guard below unlocks the mutex before this reference
  // goes, which may be the one that frees the job and its mutex.
  std::unique_ptr<std::shared_ptr<NameLookupJob>> held(
      static_cast<std::shared_ptr<NameLookupJob>*>(job));
  NameLookupJob& lookup = **held;
  std::vector<platform::SocketAddress> found;
  std::string failure;
  // Non-zero means failure to the waiter, so a resolver that throws counts as failed without a
  // code of its own.
  uint32_t code = 1;
  try {
    code = lookup.resolve(lookup.name.c_str(), lookup.port, &found, &failure);
  } catch (...) {
    found.clear();
    failure = "the look-up failed";
  }
  // The resolver ran without the lock, so the waiter could keep checking its time and the switch;
  // the lock covers just the hand-over of the results.
  std::lock_guard<std::mutex> hold(lookup.lock);
  lookup.code = code;
  lookup.addresses.swap(found);
  lookup.reason.swap(failure);
  lookup.finished = true;
  lookup.done.notify_all();
}

uint32_t SystemLookup(const char* host, uint16_t port,
                      std::vector<platform::SocketAddress>* addresses, std::string* reason) {
  return platform::ResolveAll(host, port, false, addresses, reason);
}

}  // namespace

bool ClientSocket::Create() {
  platform::SocketHandle s = platform::SocketCreate();
  if (s == platform::kInvalidSocket) return false;
  // The handle and the switch change together under the lock, so an Interrupt acts either before
  // this socket or on it. The switch is cleared nowhere else: after an Interrupt, connects fail
  // until the next Create.
  std::lock_guard<std::mutex> hold(handleLock_);
  handle_ = s;
  interrupted_ = false;
  connectBounded_ = false;
  return true;
}

bool ClientSocket::Connect(const char* host, uint16_t port, const char* localAddress,
                           const std::atomic<uint32_t>* timeoutMs) {
  if (host == nullptr || host[0] == '\0' || !isOpen()) return false;
  return ConnectTo(host, port, localAddress, timeoutMs);
}

void ClientSocket::SetNameLookup(NameLookup lookup) { gNameLookup.store(lookup); }

uint32_t ClientSocket::ConnectTimeLeft() const {
  if (!connectBounded_) return kUnbounded;
  // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
  // present tick of 0x10 give 32 ms spent, so a budget of 1000 has 968 left.
  uint32_t spent = platform::TickCount() - connectStart_;
  return spent >= connectBudgetMs_ ? 0 : connectBudgetMs_ - spent;
}

bool ClientSocket::Fail(uint32_t code, const std::string& why) {
  connectFailure_ = why;
  platform::SetLastErrorCode(code);
  return false;
}

bool ClientSocket::ConnectTo(const char* host, uint16_t port, const char* localAddress,
                             const std::atomic<uint32_t>* timeoutMs) {
  connectFailure_.clear();
  // Set before the look-up, so that StopConnect already works while a name is being resolved.
  connecting_ = true;
  // A time-out of 0 ("do not wait for a reply") bounds no connect: the
  // system's own connect time-out holds then, as without a time-out.
  connectStart_ = platform::TickCount();
  // Loaded once: changing the time-out during a connect does not move this connect's bound.
  connectBudgetMs_ = timeoutMs != nullptr ? timeoutMs->load() : 0;
  connectBounded_ = connectBudgetMs_ != 0;
  std::vector<platform::SocketAddress> locals;
  // Looked up before the peer and out of the same budget, so a slow local name leaves less time
  // for the host. Port 0 leaves the choice of local port to the system.
  if (localAddress != nullptr && localAddress[0] != '\0' && !Resolve(localAddress, 0, &locals)) {
    connectFailure_ = "local address " + connectFailure_;
    return false;
  }
  std::vector<platform::SocketAddress> peers;
  if (!Resolve(host == nullptr ? "" : host, port, &peers)) return false;
  return Race(peers, locals);
}

bool ClientSocket::Resolve(const char* text, uint16_t port,
                           std::vector<platform::SocketAddress>* addresses) {
  std::string host = text;
  // "[::1]" becomes "::1"; the size test leaves a bare "[]" as it is, for ClassifyHost to judge.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  text = host.c_str();
  std::string why;
  HostKind kind = ClassifyHost(host, &why);
  if (kind == HostKind::kInvalid) return Fail(platform::kWsaEinval, host + ": " + why);
  std::string reason;
  // Literal addresses are converted on this thread and bypass a look-up installed with
  // SetNameLookup.
  if (kind != HostKind::kName) {
    if (platform::ResolveAll(text, port, true, addresses, &reason) != 0)
      return Fail(platform::kWsaEinval, std::string(text) + ": " + reason);
    return true;
  }
  // A name: the look-up runs on a thread of its own, so that the time-out
  // and Interrupt end the wait for it; a look-up given up ends unobserved.
  std::shared_ptr<NameLookupJob> lookup = std::make_shared<NameLookupJob>();
  lookup->resolve = gNameLookup.load();
  if (lookup->resolve == nullptr) lookup->resolve = SystemLookup;
  lookup->name = host;
  lookup->port = port;
  // The thread gets a counted reference of its own, so the job stays alive when this function
  // returns before the look-up ends.
  std::shared_ptr<NameLookupJob>* handOver =
      new (std::nothrow) std::shared_ptr<NameLookupJob>(lookup);
  if (handOver == nullptr || !platform::StartDetachedThread(RunNameLookup, handOver)) {
    // No thread took the reference, so it is still owned here; deleting null is harmless when the
    // allocation was what failed.
    delete handOver;
    // This call blocks until the resolver returns, beyond the reach of the time-out and the
    // switch. It leaves `finished` set, so the loop below ends on its first pass.
    RunNameLookup(new std::shared_ptr<NameLookupJob>(lookup));  // no thread: look up here
  }
  const std::string& name = lookup->name;
  std::unique_lock<std::mutex> hold(lookup->lock);
  for (;;) {
    // Tested first, so an answer that has arrived counts even if the time ran out or an interrupt
    // came in the same step.
    if (lookup->finished) break;
    if (interrupted_.load()) return Fail(platform::kWsaEintr, name + ": name look-up interrupted");
    uint32_t left = ConnectTimeLeft();
    if (left == 0) {
      return Fail(platform::kWsaEtimedout, name + ": the name look-up took longer than " +
                                               std::to_string(connectBudgetMs_) + " ms");
    }
    // Interrupt does not signal this condition variable, so the wait is cut into steps of at most
    // kStepMs. With 40 ms left it waits 40; an early wake-up just runs the checks again.
    lookup->done.wait_for(hold, std::chrono::milliseconds(left < kStepMs ? left : kStepMs));
  }
  // The resolver's code decides only between success and failure; the last error becomes
  // kWsaEinval whatever its value. Success with an empty list fails too, since there is nothing to
  // connect to.
  if (lookup->code != 0 || lookup->addresses.empty()) {
    return Fail(platform::kWsaEinval,
                name + ": " + (lookup->reason.empty() ? "no address" : lookup->reason));
  }
  addresses->swap(lookup->addresses);
  return true;
}

bool ClientSocket::Race(const std::vector<platform::SocketAddress>& found,
                        const std::vector<platform::SocketAddress>& locals) {
  // The families alternate, the first as the system prefers.
  std::vector<platform::SocketAddress> first, second;
  for (const platform::SocketAddress& a : found) {
    (a.ipv6 == found.front().ipv6 ? first : second).push_back(a);
  }
  std::vector<platform::SocketAddress> peers;
  // Families A, A, A, B come out as A, B, A, A: once the shorter list is used up, the rest of the
  // longer one follows in its own order.
  for (size_t i = 0; i < first.size() || i < second.size(); ++i) {
    if (i < first.size()) peers.push_back(first[i]);
    if (i < second.size()) peers.push_back(second[i]);
  }
  // Cut after the mixing, so a lone address of the second family keeps its second place even
  // behind twenty of the first.
  if (peers.size() > kMaxAttempts) peers.resize(kMaxAttempts);

  struct Attempt {
    platform::SocketHandle socket;
    size_t peer;
  };
  // Owns the sockets still connecting. An attempt leaves this list before its socket is adopted or
  // closed singly, so closeAll cannot close the winner or close a socket twice.
  std::vector<Attempt> running;
  std::string failures;
  uint32_t lastError = platform::kWsaEinval;
  // Gathers one text per failed attempt, while lastError keeps just the latest code; that code is
  // reported when no address is left.
  auto note = [&](size_t peer, uint32_t code, const std::string& why) {
    if (!failures.empty()) failures += "; ";
    failures += platform::SocketAddressText(peers[peer]) + ": " + why;
    lastError = code;
  };
  auto closeAll = [&] {
    for (const Attempt& a : running) platform::SocketClose(a.socket);
    running.clear();
  };
  size_t next = 0;
  uint32_t lastStart = 0;
  // Lets the next attempt skip the head start: true for the first address and again after a failed
  // attempt.
  bool startNow = true;
  for (;;) {
    if (interrupted_.load()) {
      closeAll();
      return Fail(platform::kWsaEintr, "connect interrupted");
    }
    const uint32_t left = ConnectTimeLeft();
    if (left == 0) {
      closeAll();
      if (!failures.empty()) failures += "; ";
      return Fail(platform::kWsaEtimedout,
                  failures + "no connection within " + std::to_string(connectBudgetMs_) + " ms");
    }
    if (next < peers.size() && (startNow || platform::TickCount() - lastStart >= kHeadStartMs)) {
      const size_t peer = next++;
      startNow = false;
      lastStart = platform::TickCount();
      // The first local address of the peer's family is used; further ones of that family are not
      // tried.
      const platform::SocketAddress* local = nullptr;
      for (const platform::SocketAddress& l : locals) {
        if (l.ipv6 == peers[peer].ipv6) {
          local = &l;
          break;
        }
      }
      // A local address was asked for but none fits this family, so the peer is passed over rather
      // than connected from an address the caller did not choose.
      if (!locals.empty() && local == nullptr) {
        note(peer, platform::kWsaEafnosupport, "no local address of this family");
        startNow = true;
        continue;
      }
      platform::SocketHandle s = platform::SocketCreateFor(peers[peer]);
      int started = -1;
      if (s != platform::kInvalidSocket &&
          (local == nullptr || platform::SocketBindTo(s, *local) == 0))
        started = platform::SocketStartConnect(s, peers[peer]);
      if (started < 0) {
        // Read before the socket is closed, because the close may overwrite the thread's last
        // error.
        uint32_t code = platform::GetLastErrorCode();
        note(peer, code, platform::SocketErrorText(code));
        if (s != platform::kInvalidSocket) platform::SocketClose(s);
        startNow = true;
        continue;
      }
      running.push_back(Attempt{s, peer});
      if (started == 0) {  // connected at once
        uint32_t code = platform::SocketFinishConnect(s);
        // Taken off the list on both outcomes: the winner must survive closeAll, and a failed one
        // is closed below.
        running.pop_back();
        if (code == 0) {
          closeAll();
          Adopt(s, peers[peer]);
          return true;
        }
        note(peer, code, platform::SocketErrorText(code));
        platform::SocketClose(s);
        startNow = true;
        continue;
      }
    }
    if (running.empty()) {
      if (next < peers.size()) continue;
      return Fail(lastError, failures);
    }
    // The wait ends at the earliest of the time left, the polling step and the next head start. 30
    // ms after a start, 220 remain and the step of 100 holds; 200 ms after it, the wait is 50.
    uint32_t wait = left < kStepMs ? left : kStepMs;
    if (next < peers.size()) {
      uint32_t since = platform::TickCount() - lastStart;
      uint32_t untilNext = since >= kHeadStartMs ? 0 : kHeadStartMs - since;
      if (untilNext < wait) wait = untilNext;
    }
    // Built in the order of `running`, so that the index returned by the wait names the same
    // attempt in both lists.
    std::vector<platform::SocketHandle> handles;
    for (const Attempt& a : running) handles.push_back(a.socket);
    int ended =
        platform::SocketWaitConnectEnded(handles.data(), static_cast<int>(handles.size()), wait);
    // -2 means the wait itself failed, which ends the whole race; another negative result means no
    // attempt has ended yet, and the loop goes round again.
    if (ended == -2) {
      uint32_t code = platform::GetLastErrorCode();
      closeAll();
      return Fail(code,
                  failures + (failures.empty() ? "" : "; ") + platform::SocketErrorText(code));
    }
    if (ended < 0) continue;
    Attempt attempt = running[static_cast<size_t>(ended)];
    running.erase(running.begin() + ended);
    uint32_t code = platform::SocketFinishConnect(attempt.socket);
    if (code == 0) {
      closeAll();
      Adopt(attempt.socket, peers[attempt.peer]);
      return true;
    }
    note(attempt.peer, code, platform::SocketErrorText(code));
    platform::SocketClose(attempt.socket);
    startNow = true;  // a failed attempt hands on at once
  }
}

void ClientSocket::Adopt(platform::SocketHandle s, const platform::SocketAddress& peer) {
  platform::SocketHandle placeholder;
  {
    std::lock_guard<std::mutex> hold(handleLock_);
    placeholder = handle_;
    handle_ = s;
    // An Interrupt that came after the last look at the switch shut down
    // only the socket made by Create.
    if (interrupted_.load()) platform::SocketShutdown(s);
  }
  // Closed after handle_ has moved on, so an Interrupt from another thread can no longer reach
  // this handle.
  if (placeholder != platform::kInvalidSocket && placeholder != s)
    platform::SocketClose(placeholder);
  peer_ = peer;
}

bool ClientSocket::StartTls(const char* serverName, const std::atomic<uint32_t>& timeoutMs,
                            std::string* reason) {
  platform::TlsFailure failure = platform::TlsFailure::kNone;
  std::string text;
  std::unique_ptr<platform::TlsChannel> channel;
  // Within the connect's time left when the handshake is part of it.
  uint32_t limit = timeoutMs.load();
  const uint32_t left = ConnectTimeLeft();
  // A spent budget becomes 1, not 0, because 0 is what a time-out of 0 passes when no connect
  // bound holds. After the first Send the bound is gone and the handshake gets the full time-out.
  if (left < limit) limit = left == 0 ? 1 : left;
  if (isOpen() && !isTls())
    channel = platform::TlsConnect(handle_, serverName, limit, &failure, &text);
  if (channel != nullptr) {
    InstallTls(std::move(channel), timeoutMs);
    return true;
  }
  if (failure == platform::TlsFailure::kNone) {  // no socket, or TLS already
    failure = platform::TlsFailure::kHandshake;
    text = "no plain connection to start TLS on";
  }
  // Taken before the texts are built, since that work could change the last error.
  uint32_t socketCode = platform::GetLastErrorCode();
  if (reason != nullptr) *reason = std::string(platform::TlsFailureName(failure)) + ": " + text;
  platform::SetLastErrorCode(platform::TlsFailureCode(failure, socketCode));
  return false;
}

void ClientSocket::InstallTls(std::unique_ptr<platform::TlsChannel> channel,
                              const std::atomic<uint32_t>& readWaitMs) {
  // The channel gets the address of the switch, so an Interrupt set later from another thread
  // reaches its sends. tls_ is declared after interrupted_ and so is destroyed before it.
  channel->SetSendStop(&interrupted_);
  tls_ = std::move(channel);
  tlsReadWaitMs_ = &readWaitMs;
}

// Close leaves peer_ as it was, so the isOpen test keeps an old address from answering for a
// closed socket.
bool ClientSocket::PeerIsLoopback() const { return isOpen() && platform::IsLoopbackAddress(peer_); }

std::string ClientSocket::PeerText() const {
  return isOpen() ? platform::SocketAddressText(peer_) : std::string();
}

bool ClientSocket::Send(const void* data, int length) {
  if (!isOpen()) return false;
  connectBounded_ = false;  // the connect ended with the greeting
  connecting_ = false;
  frame::FaultPoint(frame::kFaultSocket);
  if (tls_) return tls_->Write(data, length);
  return platform::SocketSendUnlessStopped(handle_, data, length, &interrupted_) >= 0;
}

int ClientSocket::Receive(void* buffer, int size) {
  if (!isOpen()) return 0;
  frame::FaultPoint(frame::kFaultSocket);
  // The wait is loaded on each call, so a changed time-out holds from the next receive. The plain
  // path below passes no limit; waiting with one is WaitReadable's part.
  if (tls_) return tls_->Read(buffer, size, tlsReadWaitMs_->load());
  return platform::SocketRecv(handle_, buffer, size);
}

bool ClientSocket::WaitReadable(uint32_t waitMs, bool* ready) {
  if (!isOpen()) {
    platform::SetLastErrorCode(platform::kWsaEnotsock);
    return false;
  }
  // The peer may be waiting for the bytes held back; unless they go out first, both sides could
  // wait for each other.
  if (tls_ && !tls_->SendGathered()) return false;
  // Bytes already taken off the socket do not make it readable again, so asking the socket here
  // could wait for data that is already at hand.
  if (tls_ && tls_->HasBuffered()) {
    if (ready) *ready = true;
    return true;
  }
  const uint32_t left = ConnectTimeLeft();
  if (left < waitMs) waitMs = left;
  int rc = platform::SocketWaitReadable(handle_, waitMs);
  if (rc < 0) return false;
  // A wait that runs out is no failure: the result is true with *ready false.
  if (ready) *ready = rc > 0;
  return true;
}

int ClientSocket::Close() {
  connectBounded_ = false;
  connecting_ = false;
  if (!isOpen()) return -1;
  // TLS goes first, because its closing message still needs the open socket.
  if (tls_) {
    tls_->Shutdown();
    tls_.reset();
    tlsReadWaitMs_ = nullptr;
  }
  // The handle is withdrawn under the lock and closed afterwards, so Interrupt finds either an
  // open socket or none.
  platform::SocketHandle closing = handle_;
  {
    std::lock_guard<std::mutex> hold(handleLock_);
    handle_ = platform::kInvalidSocket;
  }
  return platform::SocketClose(closing);
}

void ClientSocket::Interrupt() {
  std::lock_guard<std::mutex> hold(handleLock_);
  if (handle_ == platform::kInvalidSocket) return;
  // Set before the shutdown, so a thread woken by it finds the switch already on. During a race
  // handle_ is still Create's socket, and the attempts end when the loop next polls the switch.
  interrupted_ = true;
  platform::SocketShutdown(handle_);
}

void ClientSocket::StopConnect() {
  std::lock_guard<std::mutex> hold(handleLock_);
  // After the first Send connecting_ is false, so a late call leaves an established session alone.
  if (handle_ == platform::kInvalidSocket || !connecting_.load()) return;
  interrupted_ = true;
  platform::SocketShutdown(handle_);
}

}  // namespace email
