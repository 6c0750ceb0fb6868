// Fetchmoor download interception.
//
// While Fetchmoor's tray caption says interception is on, every http, https or
// ftp download the browser starts is handed to Fetchmoor, which opens its
// download dialog for it; the browser's own download is cancelled and erased
// from its list. Everything goes through the native-messaging host
// "org.fetchmoor.intercept" (fetchmoor-host), one message per request. A checksum
// the page shows beside the clicked link (content.js) goes along with the download.
"use strict";

const HOST = "org.fetchmoor.intercept";
const api = globalThis.browser ?? globalThis.chrome;
// The binary check's block holds at most this many bytes of an address.
const MAX_CHECKED_URL = 1025;

function ask(message) {
  return api.runtime.sendNativeMessage(HOST, message);
}

function browserTag(url) {
  const scheme = url.slice(0, url.indexOf(":")).toLowerCase();
  return scheme === "https" ? "http" : scheme;
}

// Whether Fetchmoor runs and intercepts; shown as the toolbar button's title.
async function interceptionOn() {
  let on = false;
  let title = "Fetchmoor is not running";
  try {
    const state = await ask({ type: "caption" });
    if (state && state.ok) {
      on = state.intercepting === true;
      title = on ? "Fetchmoor: intercepting downloads" : "Fetchmoor: download detection disabled";
    }
  } catch (e) {
    title = "Fetchmoor's host is not installed";
  }
  try {
    await api.action.setTitle({ title });
  } catch (e) {
    // No toolbar button (some embedded browsers): nothing to show.
  }
  return on;
}

// The page the download came from gives the description; the file's address
// stands in when no tab can be found.
async function descriptionFor(item) {
  try {
    const tabs = await api.tabs.query({ active: true, lastFocusedWindow: true });
    if (tabs.length > 0 && tabs[0].title) return tabs[0].title;
  } catch (e) {
    // Without a tab the address itself describes the download.
  }
  return item.referrer || "";
}

// The browser's cookies for an address, as a Cookie header carries them; the
// download needs them where the site asks for a login. Empty when none can be read.
async function cookiesFor(url) {
  try {
    const cookies = await api.cookies.getAll({ url });
    return cookies.map((c) => `${c.name}=${c.value}`).join("; ");
  } catch (e) {
    return "";
  }
}

// The name the browser decided for the file (Chromium gives it relative, Firefox
// as a full path): its last component only.
function decidedName(item) {
  const name = item.filename || "";
  return name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
}

// Checksums pages give beside the links clicked (content.js), by the link's address: the
// download that follows a click finds its own. Kept a few minutes, in memory only.
const LINK_CHECKSUM_TTL_MS = 5 * 60 * 1000;
const linkChecksums = new Map();

api.runtime.onMessage.addListener((message, sender) => {
  if (!message || message.type !== "linkChecksum" || !sender.tab) return;
  if (typeof message.url !== "string" || typeof message.checksum !== "string") return;
  const now = Date.now();
  for (const [url, entry] of linkChecksums)
    if (now - entry.at > LINK_CHECKSUM_TTL_MS) linkChecksums.delete(url);
  linkChecksums.set(message.url, { checksum: message.checksum.slice(0, 200), at: now });
});

function checksumFor(item) {
  for (const url of [item.url, item.finalUrl]) {
    const entry = url && linkChecksums.get(url);
    if (entry && Date.now() - entry.at <= LINK_CHECKSUM_TTL_MS) return entry.checksum;
  }
  return "";
}

// Decides and hands over; true when Fetchmoor took the download.
async function takeOver(item) {
  const url = item.finalUrl || item.url;
  if (!/^(https?|ftp):\/\//i.test(url)) return false;  // blob:, data:, file: stay with the browser
  if (!(await interceptionOn())) return false;
  if (!/^ftp:/i.test(url)) {
    if (url.length > MAX_CHECKED_URL) return false;
    const check = await ask({ type: "isDownload", url });
    if (!check || !check.ok || !check.download) return false;
  }
  const reply = await ask({
    type: "intercept",
    tag: browserTag(url),
    url,
    description: await descriptionFor(item),
    cookie: await cookiesFor(url),
    referrer: item.referrer || "",
    userAgent: globalThis.navigator ? navigator.userAgent : "",
    fileName: decidedName(item),
    // Looked up last: the page's note of the click has surely arrived by now.
    checksum: checksumFor(item),
  });
  if (!reply || !reply.ok) {
    console.warn("Fetchmoor refused the download:", reply && reply.error);
    return false;
  }
  return true;
}

async function dropBrowserCopy(item) {
  try {
    await api.downloads.cancel(item.id);
  } catch (e) {
    // Already finished or gone: erasing it from the list is all that is left.
  }
  try {
    await api.downloads.erase({ id: item.id });
  } catch (e) {
    console.warn("Could not erase the browser's download", item.id, e);
  }
}

async function handle(item) {
  let taken = false;
  try {
    taken = await takeOver(item);
  } catch (e) {
    // The host is missing or Fetchmoor went away: the browser keeps its download.
    console.warn("Fetchmoor interception failed:", e);
  }
  if (taken) await dropBrowserCopy(item);
  return taken;
}

if (api.downloads.onDeterminingFilename) {
  // Chromium holds the download until we answer, so nothing lands on disk
  // before Fetchmoor has decided.
  api.downloads.onDeterminingFilename.addListener((item, suggest) => {
    handle(item).then((taken) => {
      if (!taken) suggest();
    });
    return true;  // suggest() is called later
  });
} else {
  // Firefox: the download runs while we ask; it is cancelled once Fetchmoor has it.
  api.downloads.onCreated.addListener((item) => {
    handle(item);
  });
}

// Show the state at once (and start the host early).
interceptionOn();
