/*
 * Builds the HTML page of a draw as one string, with the script, style, key, receipt and entrants
 * inside it. drawPage first makes the parts (the data as JSON, the record's rows, the values, the
 * list of checks), then pours them into kPageTemplate by name. Text from the draw is escaped by
 * where it lands: html() for markup, scriptSafe() for JSON inside a script element. The key's DER
 * form is made once and serves both the embedded key and the shown fingerprint, so the two agree.
 */
#include "draw_page.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "beacon/json.hpp"
#include "digests.hpp"
#include "page_files.hpp"
#include "stamp_text.hpp"

namespace beacon_record {
namespace {

using nlohmann::ordered_json;

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes begun, and one more for the NUL that EVP_EncodeBlock
  // writes after them: 32 bytes take 4 * 11 + 1 = 45, of which the resize below keeps the 44 it
  // returned. Without that cut the NUL would end up in the page.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// The hash a Content-Security-Policy names an inline script or style by.
std::string cspHash(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  // A SHA-256 digest fills the 32 bytes exactly, so the length is not asked for.
  if (EVP_Digest(text.data(), text.size(), digest.data(), nullptr, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("OpenSSL cannot run SHA-256");
  }
  return "'sha256-" +
         base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
         "'";
}

// The DER SubjectPublicKeyInfo of the key in `pem`, a PUBLIC KEY or a
// CERTIFICATE, as the library's fingerprint hashes it.
std::string spki(const std::string& pem) {
  // A new BIO for each attempt: reading moves a BIO on, so after a failed search for a PUBLIC KEY
  // the same one would have nothing left for the certificate. It reads the bytes of `pem` in
  // place, without a copy, so `pem` has to outlive it.
  const auto read = [&pem] {
    return std::unique_ptr<BIO, decltype(&BIO_free)>(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  };
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PUBKEY(read().get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key) {
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(read().get(), nullptr, nullptr, nullptr), &X509_free);
    // X509_get_pubkey gives a reference of its own, which `key` then frees, so the certificate can
    // go first.
    if (certificate) key.reset(X509_get_pubkey(certificate.get()));
  }
  if (!key) throw std::invalid_argument("the key file holds no public key");
  // Without a buffer, i2d_PUBKEY only tells the length; the call below writes the bytes, and a
  // different length there counts as a failure.
  const int length = i2d_PUBKEY(key.get(), nullptr);
  if (length <= 0) throw std::invalid_argument("the key has no DER form");
  std::string der(static_cast<std::size_t>(length), '\0');
  // i2d_PUBKEY moves the pointer it is given past what it wrote, hence a separate one.
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_PUBKEY(key.get(), &out) != length) throw std::invalid_argument("the key has no DER form");
  return der;
}

// Works from the input one character at a time, so the & of an added entity is not escaped again.
// Both kinds of quote are covered, so the result also fits inside a quoted attribute; UTF-8 bytes
// pass unchanged.
std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Integers as decimal strings: a browser's JSON numbers are exact only up
// to 2^53, and stamps and values reach 2^63.
void integersAsText(ordered_json& value) {
  // True of signed and unsigned integers alike. With the recursion below, [1, {"a": 2}] becomes
  // ["1", {"a": "2"}], while strings, booleans, null and fractions stay as they are.
  if (value.is_number_integer()) {
    value = value.dump();
  } else if (value.is_structured()) {
    for (auto& item : value) integersAsText(item);
  }
}

// JSON that may stand inside a <script> element: no "</script", no "<!--",
// and none of the line ends a script reads where JSON does not.
std::string scriptSafe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9. One escape replaces all three, so
      // the two after the first are skipped.
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// `page` with each {{name}} replaced, in one pass, by what `fill` gives.
template <typename Fill>
std::string filled(std::string_view page, Fill fill) {
  // Text from `fill` goes straight to `out` and is not searched, so a label that holds {{data}}
  // stays as typed. For "a{{seed}}b", open is 1 and close is 7: the name is the 4 characters from
  // 3, and 9 characters are dropped, leaving "b".
  std::string out;
  for (;;) {
    const std::size_t open = page.find("{{");
    if (open == std::string_view::npos) break;
    const std::size_t close = page.find("}}", open);
    out.append(page.substr(0, open));
    out += fill(page.substr(open + 2, close - open - 2));
    page.remove_prefix(close + 2);
  }
  out.append(page);
  return out;
}

}  // namespace

std::string drawPage(const Receipt& receipt, const KeyFile& key,
                     const std::optional<Entrants>& entrants) {
  // Tested before any of the building, so that a receipt with too many values costs no more than
  // this.
  if (receipt.values.size() > kMostPageValues) {
    throw std::invalid_argument("the receipt holds " + std::to_string(receipt.values.size()) +
                                " values; a page holds at most " +
                                std::to_string(kMostPageValues));
  }
  const Announcement& a = receipt.announcement;
  const std::string der = spki(key.pem);

  ordered_json data;
  // Parsed back into a tree so that integersAsText can reach the numbers in it; ordered_json keeps
  // the fields in the order receiptJson wrote them.
  data["receipt"] = ordered_json::parse(receiptJson(receipt));
  integersAsText(data["receipt"]);
  data["key"] = base64(der);
  // null, rather than an empty string, says that no list was given. dump() throws on text that is
  // not UTF-8, which entrantsOf refuses beforehand.
  data["entrants"] = entrants ? ordered_json(entrants->text) : ordered_json(nullptr);

  const Net::Beacon::Record& r = receipt.record;
  std::string record;
  // The names are the literals passed below and go in raw, so they must need no escaping; the text
  // is escaped here, and callers pass it plain.
  const auto row = [&record](const char* name, const std::string& text) {
    record += "<tr><th>" + std::string(name) + "</th><td data-shown=\"record." + name + "\">" +
              html(text) + "</td></tr>\n";
  };
  // Only the version is taken from the JSON form; the other rows read the record itself.
  const ordered_json fields = ordered_json::parse(Net::Beacon::toJson(r));
  row("version", fields["version"].get<std::string>());
  row("frequency", std::to_string(r.frequency()));
  row("timeStamp", stampWithUtc(r.timeStamp()));
  row("seedValue", r.seedValue());
  row("previousOutputValue", r.previousOutputValue());
  row("signatureValue", r.signatureValue());
  row("outputValue", r.outputValue());
  row("statusCode", std::to_string(r.statusCode()));

  // Depends on the announcement and the receipt alone: whether `entrants` was passed makes no
  // difference to the lines shown.
  const bool withLines = a.entrants && receipt.chosen;
  std::string values;
  for (std::size_t i = 0; i < receipt.values.size(); ++i) {
    values += std::to_string(receipt.values[i]);
    // at() throws, rather than reading past the end, should the receipt hold fewer chosen lines
    // than values.
    if (withLines) values += ' ' + html(receipt.chosen->at(i));
    values += '\n';
  }

  std::string checks;
  // Each check starts as "not checked", so a page whose script is blocked or does not start shows
  // that and not a pass.
  const auto check = [&checks](const char* name, const char* what) {
    checks += "<li data-check=\"" + std::string(name) + "\"><span class=\"verdict\">not checked" +
              "</span> <span class=\"what\">" + what +
              "</span>: <span class=\"why\">the page's script has not run</span></li>\n";
  };
  check("signature", "the record's signature, by the key in this page");
  check("output", "the record's output value, from its signature");
  check("stamp", "the record's stamp, the announced one");
  check("values", "the values, drawn again from the record");
  // Listed whenever the announcement names entrants, even on a page that holds no list.
  if (a.entrants) check("entrants", "the entrants, against the announced SHA-256");

  const std::string announcement = announcementText(a);
  return filled(kPageTemplate, [&](std::string_view name) -> std::string {
    // default-src 'none' shuts off loading, and only the script and the style with these hashes
    // are let through. A hash covers the exact bytes between the tags, so kPageScript and
    // kPageStyle go in raw below: escaping them, or adding a space, would make the browser block
    // them.
    if (name == "csp") {
      return "default-src 'none'; script-src " + cspHash(kPageScript) + "; style-src " +
             cspHash(kPageStyle) + "; base-uri 'none'; form-action 'none'";
    }
    if (name == "style") return std::string(kPageStyle);
    if (name == "script") return std::string(kPageScript);
    if (name == "checks") return checks;
    // The digest is of the announcement's plain bytes, while the page shows them escaped; once a
    // browser has undone the escapes, the text is the one hashed here.
    if (name == "announcementSha256") return sha256Hex(announcement);
    if (name == "announcement") return html(announcement);
    if (name == "fingerprint") return sha256Hex(der);
    if (name == "record") return record;
    if (name == "seed") return html(receipt.seed);
    if (name == "chosenNote") return withLines ? ", each with its entrant's line" : "";
    if (name == "values") return values;
    if (name == "data") return scriptSafe(data.dump());
    // A placeholder in the template with no branch above stops the page from being made, instead
    // of leaving a gap in it.
    throw std::logic_error("page.html names no such part: " + std::string(name));
  });
}

}  // namespace beacon_record
