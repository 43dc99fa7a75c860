// The whole relay program without its windows: the start-up in order, the start-up password
// gate, the account editor over the one configuration store, the status snapshot of the main
// window and the orderly shutdown. A window (or the headless loop) drives it:
//
//   RelayApp app(opts);
//   app.Load();                              // message types, settings of "CTAinfo.ini"
//   StartupPasswordCheck& gate = app.startupCheck();
//   if (gate.required()) ... gate.Submit(typed) until kAccepted (kExit ends the program)
//   app.Start();                             // accounts, link library, pools, every thread
//   every second: app.Status()               // also writes back accounts marked as changed
//   editor buttons: app.CheckAdd(d) -> ask "确定添加？" -> app.Add(d), ...
//   "退出多账号下单": app.Stop()              // threads, links, link library, log drained last
//
// Thread safety: every public operation may be called from any thread; the status and the
// editor are serialised against the running account side internally.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "relay/OrderRelayCore.h"
#include "relay/accounts/AccountRelay.h"
#include "relay/accounts/LinkBinding.h"
#include "relay/config/AccountEditor.h"
#include "relay/config/BrokerAuth.h"
#include "relay/config/MsgTypeTable.h"
#include "relay/config/StartupPassword.h"
#include "relay/model/RelayConfigStore.h"
#include "relay/model/RelayStatus.h"

namespace kx::relay {

struct RelayAppOptions {
  std::string programDir;          // "CTAinfo.ini", "NewMsgTag.dat", "CTALog"; must end in "/"
  std::string linkDir;             // folder of the link library; empty: the program's folder
  const LinkApi* linkApi = nullptr;  // tests: use these operations instead of the library
  std::string bindAddress = "0.0.0.0";
  int port = -1;                   // -1: "Port" of "CTAinfo.ini"; 0 picks a free port (tests)
  std::string version = "1.0.0.1";
  platform::Clock* clock = nullptr;  // null: the system clock
  RelayLimits limits;
  AccountRelayOptions accountOptions;
};

class RelayApp final : private IRequestDispatcher {
 public:
  explicit RelayApp(RelayAppOptions opts);
  ~RelayApp() override;  // Stop()
  RelayApp(const RelayApp&) = delete;
  RelayApp& operator=(const RelayApp&) = delete;

  // Reads the message-type table and the settings. Not ok only when "CTAinfo.ini" exists but
  // cannot be read (text says why); a missing table is a warning (startupMessages()).
  ConfigResult Load();
  // The start-up password dialog's check over the stored "Cipher"; required() is false when no
  // start-up password is set. Feed it until kAccepted before Start.
  StartupPasswordCheck& startupCheck() { return gate_; }
  // Loads the accounts with the accepted key, the broker authorisations and the link library,
  // then starts the log thread, the account send threads, the answer thread, the deletion and
  // client send threads, the server workers, the client workers and the accept thread.
  // kConfigRejected when the password gate has not accepted; kConfigMissing with the reason
  // when the link library cannot be used or the port cannot be listened on (nothing left
  // running then).
  ConfigResult Start();
  // Stops in order: accept thread and client workers (no new work), client send and deletion
  // threads, account threads; deletes every link, unloads the link library, and last stops the
  // log thread once it has written every queued line. Idempotent.
  void Stop();
  bool running() const { return running_.load(); }
  uint16_t port() const;

  // The timer's work: first writes back the company code of every account marked as changed,
  // then reads the status. Works before Start too (accounts from the file, no threads).
  RelayStatus Status();

  // The editor (texts and checks as in AccountEditor). Edits are refused while a client is
  // logged in or while account links are still closing; an accepted edit is written at once
  // and the running account side takes up the new list.
  ConfigResult CheckAdd(const AccountDraft& d);
  ConfigResult Add(const AccountDraft& d);
  ConfigResult CheckModify(int selected, const AccountDraft& d);
  ConfigResult Modify(int selected, const AccountDraft& d);
  ConfigResult CheckDelete(int selected);
  ConfigResult Delete(int selected);
  ConfigResult SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                   const std::string& newAgain);
  ConfigResult SetCipherSave(bool on);
  // What the editor fields are filled from when a grid row is clicked, and the settings page.
  RelayConfig config() const { return store_.Snapshot(); }
  // Empty, or the warning the settings page and the start-up show (GBK).
  std::string passwordWarning() const { return store_.PasswordWarning(); }
  // "多账号下单代理[" + version + "]" (GBK).
  std::string caption() const { return MainCaption(opts_.version); }
  const std::string& version() const { return opts_.version; }
  // Problems met during Load and Start, for the log and the console (ASCII or GBK).
  std::vector<std::string> startupMessages() const;
  // What the editor's checks see: a client logged in, links still closing.
  RelayActivity Activity() const;

  RelayContext* context() { return core_ ? &core_->context() : nullptr; }
  const std::string& programDir() const { return opts_.programDir; }

 private:
  void Dispatch(IClientLink& client, const fix::FixPacket& msg, std::string_view type,
                fix::FixPacket& scratch) override;
  void OnClientEnded(ClientRef ref, std::string_view name) override;
  RelayActivity ActivityLocked() const;  // gate_ held (either way)
  void FlushChangedLocked();             // gate_ held (either way)
  void RebuildAccountsLocked();          // gate_ held exclusively
  std::unique_ptr<AccountRelay> MakeAccounts();
  template <typename F>
  ConfigResult Edit(F&& op);

  class ActivityView final : public RelayActivitySource {
   public:
    explicit ActivityView(const RelayApp& app) : app_(app) {}
    RelayActivity Activity() const override { return app_.ActivityLocked(); }
   private:
    const RelayApp& app_;
  };

  RelayAppOptions opts_;
  platform::Clock& clock_;
  MsgTypeTable types_;
  BrokerAuthList auth_;
  RelayConfigStore store_;
  StartupPasswordCheck gate_{std::string()};
  ActivityView activity_{*this};
  mutable std::mutex messagesLock_;  // guards messages_; a leaf lock
  std::vector<std::string> messages_;

  // Guards accounts_ against replacement: client workers dispatch and the timer reads under a
  // shared hold; an edit that rebuilds the account side holds it exclusively. Taken before
  // the account side's main lock and before the store's lock.
  mutable std::shared_mutex side_;
  std::unique_ptr<TLinkBinding> binding_;
  std::unique_ptr<OrderRelayCore> core_;
  std::unique_ptr<AccountRelay> accounts_;
  bool loaded_ = false;
  std::atomic<bool> running_{false};
};

}  // namespace kx::relay
