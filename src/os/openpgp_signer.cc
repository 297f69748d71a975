/*
 * Makes and checks detached OpenPGP signatures by driving GnuPG through function pointers taken
 * from a GPGME library loaded at run time. SignDetached and VerifyDetached both begin with
 * LoadGpgme, keep their context in a Session that releases it on return, and let GPGME pull the
 * text through ReadSource from the caller's source. Signing first narrows the keyring to one key
 * with FindKey. A failure comes back as a cause in the result, and the success flag is set last.
 */
#include "os/openpgp_signer.h"

#include <dlfcn.h>
#include <gpgme.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

constexpr char kLibrary[] = "libgpgme.so.11";

// The few GPGME entry points a signature needs, found in the loaded library.
struct Gpgme {
  // decltype takes only the type of each declared function and neither calls nor links to it, so
  // the program starts on a host without the library.
  decltype(&gpgme_set_global_flag) set_global_flag;
  decltype(&gpgme_check_version_internal) check_version;
  decltype(&gpgme_engine_check_version) engine_check_version;
  decltype(&gpgme_new) new_context;
  decltype(&gpgme_release) release;
  decltype(&gpgme_op_keylist_start) keylist_start;
  decltype(&gpgme_op_keylist_next) keylist_next;
  decltype(&gpgme_op_keylist_end) keylist_end;
  decltype(&gpgme_key_unref) key_unref;
  decltype(&gpgme_signers_add) signers_add;
  decltype(&gpgme_data_new_from_cbs) data_new_from_cbs;
  decltype(&gpgme_data_new) data_new;
  decltype(&gpgme_data_release) data_release;
  decltype(&gpgme_data_release_and_get_mem) data_release_and_get_mem;
  decltype(&gpgme_free) free;
  decltype(&gpgme_op_sign) sign;
  decltype(&gpgme_op_sign_result) sign_result;
  decltype(&gpgme_strerror) strerror;
  decltype(&gpgme_data_new_from_mem) data_new_from_mem;
  decltype(&gpgme_op_verify) verify;
  decltype(&gpgme_op_verify_result) verify_result;
};

template <typename F>
bool Find(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
  return *f != nullptr;
}

// Loads the library once; nullptr, with the reason, when it cannot be used.
const Gpgme* LoadGpgme(std::string* cause) {
  // Both outcomes last as long as the process: a failure text, once set, is returned again without
  // another dlopen, so a library installed meanwhile is not noticed until the next start.
  static Gpgme gpgme;
  static bool loaded = false;
  static std::string failure;
  if (loaded) return &gpgme;
  if (!failure.empty()) {
    *cause = failure;
    return nullptr;
  }
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    failure = std::string("the GPGME library cannot be loaded (") + kLibrary + " from Debian's libgpgme11)";
    *cause = failure;
    return nullptr;
  }
  // Filled in a local first: the chain below stops at the first missing symbol and leaves the
  // later members unset, so only a complete table reaches the static one.
  Gpgme g;
  bool all = Find(library, "gpgme_set_global_flag", &g.set_global_flag) &&
             Find(library, "gpgme_check_version_internal", &g.check_version) &&
             Find(library, "gpgme_engine_check_version", &g.engine_check_version) &&
             Find(library, "gpgme_new", &g.new_context) && Find(library, "gpgme_release", &g.release) &&
             Find(library, "gpgme_op_keylist_start", &g.keylist_start) &&
             Find(library, "gpgme_op_keylist_next", &g.keylist_next) &&
             Find(library, "gpgme_op_keylist_end", &g.keylist_end) &&
             Find(library, "gpgme_key_unref", &g.key_unref) &&
             Find(library, "gpgme_signers_add", &g.signers_add) &&
             Find(library, "gpgme_data_new_from_cbs", &g.data_new_from_cbs) &&
             Find(library, "gpgme_data_new", &g.data_new) &&
             Find(library, "gpgme_data_release", &g.data_release) &&
             Find(library, "gpgme_data_release_and_get_mem", &g.data_release_and_get_mem) &&
             Find(library, "gpgme_free", &g.free) && Find(library, "gpgme_op_sign", &g.sign) &&
             Find(library, "gpgme_op_sign_result", &g.sign_result) &&
             Find(library, "gpgme_strerror", &g.strerror) &&
             Find(library, "gpgme_data_new_from_mem", &g.data_new_from_mem) &&
             Find(library, "gpgme_op_verify", &g.verify) &&
             Find(library, "gpgme_op_verify_result", &g.verify_result);
  // gpg is found where Debian installs it, without asking gpgconf: four
  // fewer programs started, about 15 ms of every signed run.
  if (all) g.set_global_flag("disable-gpgconf", "1");
  // The public gpgme_check_version is a macro that adds this offset, so a call through a pointer
  // has to pass it itself; the library compares it with its own struct layout. Null asks for no
  // minimum version. The global flag has to be set before this call.
  if (!all || !g.check_version(nullptr, offsetof(struct _gpgme_signature, validity))) {
    failure = std::string("the GPGME library ") + kLibrary + " is not usable";
    *cause = failure;
    return nullptr;
  }
  gpgme = g;
  loaded = true;
  return &gpgme;
}

// One line for the operator: what kept the key from signing.
std::string CauseOf(const Gpgme& g, gpgme_error_t err, std::string_view signer) {
  std::string key = "the key " + std::string(signer);
  switch (gpgme_err_code(err)) {
    case GPG_ERR_BAD_PASSPHRASE:
      return "wrong passphrase for " + key;
    case GPG_ERR_NO_PIN_ENTRY:
    case GPG_ERR_CANCELED:
    case GPG_ERR_FULLY_CANCELED:
    case GPG_ERR_ENOTTY:
      return "no passphrase for " + key + " (gpg-agent could not ask for it: no terminal or pinentry)";
    case GPG_ERR_NO_AGENT:
    case GPG_ERR_AGENT:
      return "gpg-agent cannot be reached (" + std::string(g.strerror(err)) + ")";
    case GPG_ERR_NO_SECKEY:
    case GPG_ERR_UNUSABLE_SECKEY:
      return "no usable secret key " + std::string(signer) + " in the keyring (GNUPGHOME, else ~/.gnupg)";
    default:
      return "GnuPG failed to sign with " + key + ": " + g.strerror(err);
  }
}

// GPGME hands its callbacks a plain void pointer, so this carries the address of the caller's
// source, which is borrowed and has to outlive the operation.
struct Source {
  const SignedTextSource* source;
};

gpgme_ssize_t ReadSource(void* handle, void* buffer, std::size_t size) {
  const SignedTextSource& source = *static_cast<Source*>(handle)->source;
  return static_cast<gpgme_ssize_t>(source(static_cast<char*>(buffer), size));
}

// The context, keys and data objects of one signature, released together.
struct Session {
  const Gpgme& g;
  gpgme_ctx_t ctx = nullptr;
  gpgme_key_t key = nullptr;
  gpgme_data_t in = nullptr;
  gpgme_data_t out = nullptr;
  ~Session() {
    if (in) g.data_release(in);
    if (out) g.data_release(out);
    if (key) g.key_unref(key);
    if (ctx) g.release(ctx);
  }
};

// A revoked or expired key that still matches the name is passed over, so it neither signs nor
// makes the name ambiguous.
bool Usable(gpgme_key_t key) {
  return key->can_sign && !key->revoked && !key->expired && !key->disabled && !key->invalid;
}

// The one usable secret key `signer` names, or the cause.
gpgme_error_t FindKey(Session& s, std::string_view signer, std::string* cause) {
  const std::string pattern(signer);
  gpgme_error_t err = s.g.keylist_start(s.ctx, pattern.c_str(), 1);
  if (err) {
    *cause = CauseOf(s.g, err, signer);
    return err;
  }
  int usable = 0;
  gpgme_key_t key = nullptr;
  while (!(err = s.g.keylist_next(s.ctx, &key))) {
    // keylist_next hands over a reference with each key. The first usable one moves to the session
    // and the others are released here: with an expired key and two good ones the count goes 0, 1,
    // 2, the first good key is kept, and the name is refused below as ambiguous.
    if (Usable(key) && ++usable == 1) {
      s.key = key;
    } else {
      s.g.key_unref(key);
    }
  }
  s.g.keylist_end(s.ctx);
  // The end of the listing is itself reported as an error code, so EOF is the normal way out of
  // the loop.
  if (gpgme_err_code(err) != GPG_ERR_EOF) {
    *cause = CauseOf(s.g, err, signer);
    return err;
  }
  if (usable == 0) {
    *cause = "no usable secret key " + pattern + " in the keyring (GNUPGHOME, else ~/.gnupg)";
    return gpgme_error(GPG_ERR_NO_SECKEY);
  }
  if (usable > 1) {
    *cause = "several secret keys match " + pattern + ": name one by its fingerprint";
    return gpgme_error(GPG_ERR_AMBIGUOUS_NAME);
  }
  return 0;
}

}  // namespace

DetachedSignature SignDetached(std::string_view signer, const SignedTextSource& source) {
  DetachedSignature result;
  const Gpgme* g = LoadGpgme(&result.cause);
  if (!g) return result;
  // Asks whether gpg itself can be run, before a context exists, so that a missing program is not
  // reported as a problem of the key.
  if (gpgme_error_t err = g->engine_check_version(GPGME_PROTOCOL_OpenPGP)) {
    result.cause = "gpg, the GnuPG program, cannot be run (" + std::string(g->strerror(err)) + ")";
    return result;
  }
  Session s{*g};
  if (gpgme_error_t err = g->new_context(&s.ctx)) {
    result.cause = CauseOf(*g, err, signer);
    return result;
  }
  if (FindKey(s, signer, &result.cause)) return result;
  Source handle{&source};
  gpgme_data_cbs callbacks = {ReadSource, nullptr, nullptr, nullptr};
  gpgme_error_t err = g->signers_add(s.ctx, s.key);
  if (!err) err = g->data_new_from_cbs(&s.in, &callbacks, &handle);
  if (!err) err = g->data_new(&s.out);
  // The context keeps GPGME's default of no ASCII armor, so the output is the binary packet;
  // detached mode leaves the text out of it.
  if (!err) err = g->sign(s.ctx, s.in, s.out, GPGME_SIG_MODE_DETACH);
  if (err) {
    // The refused signer's reason names the cause more closely (a passphrase, the agent).
    gpgme_sign_result_t refused = g->sign_result(s.ctx);
    if (refused && refused->invalid_signers && refused->invalid_signers->reason) {
      err = refused->invalid_signers->reason;
    }
    result.cause = CauseOf(*g, err, signer);
    return result;
  }
  // The result belongs to the context, so the algorithm can still be read from it below, after the
  // output object is gone.
  gpgme_sign_result_t made = g->sign_result(s.ctx);
  if (!made || !made->signatures || made->invalid_signers) {
    result.cause = "GnuPG made no signature with the key " + std::string(signer);
    return result;
  }
  std::size_t size = 0;
  char* bytes = g->data_release_and_get_mem(s.out, &size);
  // The call above destroyed the data object, so the session must not release it a second time.
  s.out = nullptr;
  if (!bytes || size == 0) {
    if (bytes) g->free(bytes);
    result.cause = "GnuPG made no signature with the key " + std::string(signer);
    return result;
  }
  result.bytes.assign(bytes, size);
  g->free(bytes);
  const gpgme_pubkey_algo_t algorithm = made->signatures->pubkey_algo;
  result.rsa_key = algorithm == GPGME_PK_RSA || algorithm == GPGME_PK_RSA_S || algorithm == GPGME_PK_RSA_E;
  result.key_algorithm = std::to_string(static_cast<int>(algorithm));
  result.made = true;
  return result;
}

SignatureCheck VerifyDetached(const SignedTextSource& source, std::string_view signature) {
  SignatureCheck check;
  const Gpgme* g = LoadGpgme(&check.cause);
  if (!g) return check;
  Session s{*g};
  // The session's input slot is taken by the signature, so the text's data object is held here and
  // released by hand before the error test, which covers both ways out.
  gpgme_data_t signed_text = nullptr;
  Source handle{&source};
  gpgme_data_cbs callbacks = {ReadSource, nullptr, nullptr, nullptr};
  gpgme_error_t err = g->new_context(&s.ctx);
  // The 0 asks for no copy: GPGME reads the caller's signature bytes in place.
  if (!err) err = g->data_new_from_mem(&s.in, signature.data(), signature.size(), 0);
  if (!err) err = g->data_new_from_cbs(&signed_text, &callbacks, &handle);
  if (!err) err = g->verify(s.ctx, s.in, signed_text, nullptr);
  if (signed_text) g->data_release(signed_text);
  if (err) {
    check.cause = std::string("GnuPG could not check the signature: ") + g->strerror(err);
    return check;
  }
  gpgme_verify_result_t result = g->verify_result(s.ctx);
  if (!result || !result->signatures) {
    check.cause = "GnuPG found no signature to check";
    return check;
  }
  // A verify call without error says only that the check ran; whether the signature matches stands
  // in its status.
  if (gpgme_err_code(result->signatures->status) != GPG_ERR_NO_ERROR) {
    check.cause = std::string("the signature does not verify: ") + g->strerror(result->signatures->status);
    return check;
  }
  check.good = true;
  return check;
}
