// SPDX-License-Identifier: MIT
// What a page asks of the WebView2 binding beyond being shown: a way past a
// server certificate error (never), credentials for a server (the portable
// CredentialsGate and the shell's sign-in dialog), permissions (the answers
// in the profile's permission store, else the shell's question) and
// notifications (where allowed, limited). Left unhandled, each of these
// would be the runtime's own: its certificate error page with a way through,
// its sign-in dialog for any origin, its permission prompt for any frame,
// with answers of its own.
#include <algorithm>
#include <cstdint>

#include "webview_win32.h"

#include "platform/diagnostic.h"
#include "platform/url/url.h"
#include "question_win32.h"

namespace platform::win32 {
namespace {

constexpr char NOTIFICATIONS[] = "notifications";

// The capability a permission kind asks for, in the names the store keeps;
// none for the kinds the shell never grants.
std::optional<std::string> capability_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return "microphone";
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return "camera";
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return "geolocation";
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return NOTIFICATIONS;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return "clipboard";
    default:
      return std::nullopt;
  }
}

std::string origin_of(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed ? parsed->origin() : "null";
}

// The realm of a challenge such as `Basic realm="Staff"`: the server's own words.
std::string realm_of(std::string_view challenge) {
  std::string lower(challenge);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  const std::size_t at = lower.find("realm=\"");
  if (at == std::string::npos) return {};
  const std::size_t start = at + 7;
  const std::size_t end = challenge.find('"', start);
  return std::string(challenge.substr(start, end == std::string_view::npos ? end : end - start));
}

// Microphone and camera asked for at once are one question.
bool asked_together(const std::vector<std::string>& asked, const std::string& capability) {
  auto media = [](const std::string& c) { return c == "microphone" || c == "camera"; };
  return asked.size() == 1 && media(asked.front()) && media(capability) &&
         asked.front() != capability;
}

}  // namespace

Result<void> WebView2Engine::add_page_request_handlers() {
  // A runtime that cannot say so would show its own certificate error page
  // with a way through, and its own sign-in dialog for anyone.
  ComPtr<ICoreWebView2_10> webview10;
  ComPtr<ICoreWebView2_14> webview14;
  if (FAILED(webview_.As(&webview10)) || FAILED(webview_.As(&webview14))) {
    return fail("the installed WebView2 runtime cannot refuse certificate errors and sign-ins");
  }
  if (options_.user_data_folder && !permissions_) {
    permissions_ =
        std::make_unique<PermissionStore>(*options_.user_data_folder / "permissions.json");
  }
  EventRegistrationToken token{};
  auto certificate = make_handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
        // Never allowed, never retried: the navigation has already completed
        // with the certificate's error status, which recovery does not retry.
        return args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
      });
  auto sign_in = make_handler<ICoreWebView2BasicAuthenticationRequestedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
        return sign_in_requested(args);
      });
  auto permission = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        return permission_requested(args);
      });
  HRESULT hr = first_failure({
      webview14->add_ServerCertificateErrorDetected(certificate.Get(), &token),
      webview10->add_BasicAuthenticationRequested(sign_in.Get(), &token),
      webview_->add_PermissionRequested(permission.Get(), &token),
  });
  // Without this event the runtime shows what it lets through itself.
  if (ComPtr<ICoreWebView2_24> webview24; SUCCEEDED(hr) && SUCCEEDED(webview_.As(&webview24))) {
    auto notification = make_handler<ICoreWebView2NotificationReceivedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) {
          return notification_received(args);
        });
    hr = webview24->add_NotificationReceived(notification.Get(), &token);
  }
  if (FAILED(hr)) return fail(hresult_text("failed to attach the web view's handlers", hr));
  return {};
}

// The main frame's load from its start to its end, for the sign-in dialog:
// the runtime raises the challenge of a page after its ContentLoading (of the
// server's refusal) and before its NavigationCompleted. A start that is
// cancelled ends at once and fetches nothing.
void WebView2Engine::load_started(ICoreWebView2NavigationStartingEventArgs* args) {
  CoText uri;
  UINT64 id = 0;
  if (SUCCEEDED(args->get_Uri(uri.put())) && SUCCEEDED(args->get_NavigationId(&id))) {
    waiting_ = WaitingLoad{id, uri.utf8()};
  }
}

void WebView2Engine::load_ended(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  if (waiting_ && SUCCEEDED(args->get_NavigationId(&id)) && id == waiting_->id) waiting_.reset();
}

// The runtime tells the URI that met the challenge (for a proxy, the proxy's
// own) and the challenge, not which frame asked nor whether a proxy did:
// what can be told is whether the main frame's load is under way meanwhile,
// and from where. A challenge of that load's host is taken for its own (a
// request of its new document to that host cannot be told apart, and gets
// at most the load's one question); anything else, a proxy's included, goes
// on without credentials.
HRESULT WebView2Engine::sign_in_requested(
    ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
  CoText uri;
  CoText challenge_text;
  if (FAILED(args->get_Uri(uri.put()))) return args->put_Cancel(TRUE);
  args->get_Challenge(challenge_text.put());
  const std::string server = uri.utf8();
  CredentialsChallenge challenge;
  challenge.server = server;
  challenge.shown_document = page_url_;
  if (waiting_) {
    challenge.main_frame_waiting = true;
    challenge.target = waiting_->uri;
    challenge.target_trusted = options_.events->document_trusted(waiting_->uri);
    challenge.load = waiting_->id;
    // Asked again for a load the user gave credentials for: the server refused them.
    challenge.retry = given_load_ == waiting_->id;
  }
  ComPtr<ICoreWebView2Deferral> deferral;
  if (credentials_.challenge(challenge) != CredentialsDecision::Ask) {
    diagnostic_at_doublings(credentials_.refused(), "platform: refused",
                            "sign-in request(s) so far: not the main frame's own document, or "
                            "while a sign-in dialog was open, or after the user cancelled one");
    // The request goes on without credentials and the page gets the server's answer.
    return args->put_Cancel(TRUE);
  }
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) {
    credentials_.answered(CredentialsAnswer::Withdrawn);
    return args->put_Cancel(TRUE);
  }
  sign_in_ = SignInRequest{args, std::move(deferral), server, realm_of(challenge_text.utf8()),
                           challenge.load};
  PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
  return S_OK;
}

void WebView2Engine::ask_sign_in() {
  SignInRequest request = std::move(*sign_in_);
  sign_in_.reset();
  auto parsed = url::parse(request.uri);
  std::string host = parsed ? std::string(parsed->host()) : request.uri;
  std::uint16_t port = 443;
  if (parsed && !parsed->port().empty()) {
    port = static_cast<std::uint16_t>(std::stoul(std::string(parsed->port())));
  } else if (parsed && parsed->scheme() == "http") {
    port = 80;
  }
  const CredentialsQuestion question = credentials_question(host, port, request.realm);
  const auto gone = gone_;
  begin_dialog();
  std::optional<Credentials> given =
      ask_for_credentials(options_.parent, question, &question_dialog_);
  if (*gone) {
    request.args->put_Cancel(TRUE);
    request.deferral->Complete();
    return;
  }
  end_dialog();
  // Neither a user name nor a password would leave the runtime to ask in its
  // own dialog: that answer is a Cancel.
  CredentialsAnswer answer = CredentialsAnswer::Cancelled;
  ComPtr<ICoreWebView2BasicAuthenticationResponse> response;
  if (closing()) {
    answer = CredentialsAnswer::Withdrawn;
  } else if (given && (!given->user.empty() || !given->password.empty()) &&
             SUCCEEDED(request.args->get_Response(&response)) && response) {
    response->put_UserName(given->user.c_str());
    response->put_Password(given->password.c_str());
    answer = CredentialsAnswer::Given;
    given_load_ = request.load;
  }
  if (answer != CredentialsAnswer::Given) request.args->put_Cancel(TRUE);
  request.deferral->Complete();
  credentials_.answered(answer);
}

// The runtime gives the asking content's own origin, a frame's when a frame
// asks: that origin is the one trusted or not, and the one remembered.
HRESULT WebView2Engine::permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
  // The runtime keeps no answers of its own: the store is the one memory.
  ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
  if (SUCCEEDED(
          args->QueryInterface(__uuidof(ICoreWebView2PermissionRequestedEventArgs3), &args3))) {
    args3->put_SavesInProfile(FALSE);
  }
  const auto deny = [args] { return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY); };
  CoText uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_PermissionKind(&kind))) return deny();
  const std::optional<std::string> capability = capability_of(kind);
  // The connecting page stands for no page of the service.
  if (!capability || !permissions_ || connecting_shown_ ||
      !options_.events->document_trusted(uri.utf8())) {
    return deny();
  }
  const std::string origin = origin_of(uri.utf8());
  if (const std::optional<bool> remembered = permissions_->answer(origin, *capability)) {
    return args->put_State(*remembered ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                       : COREWEBVIEW2_PERMISSION_STATE_DENY);
  }
  const bool joins = permission_ && permission_->origin == origin &&
                     asked_together(permission_->capabilities, *capability);
  if (!joins && !permission_slot_.may_ask()) return deny();
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) return deny();
  if (joins) {
    permission_->capabilities.push_back(*capability);
  } else {
    permission_slot_.opened();
    permission_ = PermissionRequest{.origin = origin, .capabilities = {*capability}, .waiting = {}};
    PostMessageW(tasks_, MSG_DIALOGS, 0, 0);
  }
  permission_->waiting.push_back({args, std::move(deferral)});
  return S_OK;
}

void WebView2Engine::ask_permission() {
  PermissionRequest request = std::move(*permission_);
  permission_.reset();
  const Question question = permission_question(request.origin, request.capabilities);
  const auto gone = gone_;
  begin_dialog();
  const std::optional<Choice> shown = show_question(options_.parent, question, &question_dialog_);
  const auto settle = [&request](bool allowed) {
    for (const auto& [args, deferral] : request.waiting) {
      args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                              : COREWEBVIEW2_PERMISSION_STATE_DENY);
      deferral->Complete();
    }
  };
  if (*gone) return settle(false);
  end_dialog();
  // Closing the question, or the window, refuses this once and remembers nothing.
  if (!shown || closing()) {
    permission_slot_.answered(std::nullopt, question.safe);
    return settle(false);
  }
  const Choice choice = *shown;
  permission_slot_.answered(choice, question.safe);
  const bool allowed = choice == Choice::Allow;
  settle(allowed);
  for (const std::string& capability : request.capabilities) {
    if (auto kept = permissions_->remember(request.origin, capability, allowed); !kept) {
      diagnostic(kept.error().description);
    }
  }
}

// Non-persistent notifications of an origin the user allowed them to; the
// runtime shows those let through itself.
HRESULT WebView2Engine::notification_received(ICoreWebView2NotificationReceivedEventArgs* args) {
  CoText sender;
  args->get_SenderOrigin(sender.put());
  const std::string origin = origin_of(sender.utf8());
  const bool allowed = permissions_ && !connecting_shown_ &&
                       options_.events->document_trusted(sender.utf8()) &&
                       permissions_->answer(origin, NOTIFICATIONS) == true;
  if (allowed && notifications_.admit(origin, NotificationLimiter::Clock::now())) return S_OK;
  if (allowed) {
    diagnostic_at_doublings(notifications_.dropped(), "platform: dropped",
                            "notification(s) so far: more than a page may show at a time");
  }
  // Handled and never shown: the page is told of no showing.
  return args->put_Handled(TRUE);
}

void WebView2Engine::withdraw_page_requests() {
  if (sign_in_) {
    sign_in_->args->put_Cancel(TRUE);
    sign_in_->deferral->Complete();
    sign_in_.reset();
  }
  if (permission_) {
    for (const auto& [args, deferral] : permission_->waiting) {
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
      deferral->Complete();
    }
    permission_.reset();
  }
}

}  // namespace platform::win32
