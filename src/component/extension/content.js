// Fetchmoor: the checksum a page publishes beside a download link.
//
// When a link is clicked, this looks at the link and the text right around it for a checksum
// ("SHA256: <hex>", "sha256sum <hex>", a data-sha256 attribute, an integrity attribute) and
// tells the background script, which hands it to Fetchmoor with the download. Fetchmoor only
// offers it in its download dialog; nothing else of the page is read or sent.
"use strict";

(() => {
  const api = globalThis.browser ?? globalThis.chrome;
  // How much text around a link is looked at; more would reach other files' checksums.
  const MAX_TEXT = 2000;
  const DIGITS = { sha256: 64, sha1: 40, md5: 32 };
  // A name, then at most a few words ("SHA-256 checksum:"), then the digits as a token of
  // their own.
  const LABELLED =
    /\b(sha-?256|sha-?1|md5)(?:sum)?\b[^\n]{0,24}?\b([0-9a-f]{64}|[0-9a-f]{40}|[0-9a-f]{32})\b/gi;
  // Digits alone are taken only at SHA-256's length: 40 digits are as likely a commit and 32
  // an identifier of some kind.
  const BARE = /\b[0-9a-f]{64}\b/gi;

  function named(name, hex) {
    const algorithm = name.toLowerCase().replace("-", "");
    return DIGITS[algorithm] === hex.length ? `${algorithm}:${hex.toLowerCase()}` : "";
  }

  // The first checksum a text names; a bare one only when it is the only one there.
  function checksumIn(text) {
    text = text.slice(0, MAX_TEXT);
    for (const m of text.matchAll(LABELLED)) {
      const found = named(m[1], m[2]);
      if (found) return found;
    }
    const bare = [...new Set([...text.matchAll(BARE)].map((m) => m[0].toLowerCase()))];
    return bare.length === 1 ? `sha256:${bare[0]}` : "";
  }

  // "sha256-<base64>" (subresource integrity) as hex; empty for anything else.
  function fromIntegrity(value) {
    const m = /^\s*sha256-([A-Za-z0-9+/]{43}=)\s*$/.exec(value || "");
    if (!m) return "";
    try {
      const bytes = atob(m[1]);
      let hex = "";
      for (let i = 0; i < bytes.length; i++) hex += bytes.charCodeAt(i).toString(16).padStart(2, "0");
      return hex.length === 64 ? `sha256:${hex}` : "";
    } catch (e) {
      return "";
    }
  }

  function fromAttributes(link) {
    for (const name of ["sha256", "sha1", "md5"]) {
      const value = (link.getAttribute(`data-${name}`) || "").trim();
      if (/^[0-9a-f]+$/i.test(value) && named(name, value)) return named(name, value);
    }
    for (const name of ["data-checksum", "data-hash"]) {
      const found = checksumIn(link.getAttribute(name) || "");
      if (found) return found;
    }
    return fromIntegrity(link.getAttribute("integrity"));
  }

  const holdsLink = (node) =>
    node.nodeType === Node.ELEMENT_NODE && (node.matches("a[href]") || node.querySelector("a[href]"));

  // The text after the link up to the next link: "<a>file</a> SHA256: ...<br><a>next</a>".
  function textAfter(link) {
    let text = "";
    for (let node = link.nextSibling; node && text.length < MAX_TEXT; node = node.nextSibling) {
      if (holdsLink(node)) break;
      text += " " + (node.textContent || "");
    }
    return text;
  }

  // The nearest enclosing elements (a list item, a table row) while this is their only link,
  // so that a checksum there can belong to no other file.
  function enclosingTexts(link) {
    const texts = [];
    let box = link.parentElement;
    for (let level = 0; box && box !== document.body && level < 3; level++, box = box.parentElement) {
      const hrefs = new Set([...box.querySelectorAll("a[href]")].map((a) => a.href));
      if (hrefs.size !== 1) break;
      texts.push(box.textContent || "");
    }
    return texts;
  }

  function checksumNear(link) {
    const found = fromAttributes(link);
    if (found) return found;
    for (const text of [textAfter(link), ...enclosingTexts(link)]) {
      const inText = checksumIn(text);
      if (inText) return inText;
    }
    return "";
  }

  document.addEventListener(
    "click",
    (event) => {
      const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
      if (!link || !/^(https?|ftp):/i.test(link.href)) return;
      let checksum = "";
      try {
        checksum = checksumNear(link);
      } catch (e) {
        return;  // an odd page never stands in the way of its link
      }
      if (!checksum) return;
      try {
        const sent = api.runtime.sendMessage({ type: "linkChecksum", url: link.href, checksum });
        if (sent && sent.catch) sent.catch(() => {});
      } catch (e) {
        // The extension was reloaded under the page: the download goes on without it.
      }
    },
    true,
  );
})();
