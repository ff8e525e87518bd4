// The text box: Send (or Enter, with "Enter sends"), "Send as you type", and what an input method
// (the phone keyboard's current word, Japanese kana...) composes. A text is sent once it is final.
//
// The lock beside Send marks the next text private (a password): the PC leaves it out of its log and its
// clipboard history, and the phone keeps it nowhere (no history entry, no session storage). It turns off
// after each Send, so that what follows a password is not hidden by a lock forgotten on; in "Send as you
// type" it covers what is typed while it is on.
import { countCodePoints, mirrorEdit, plural, splitText, wellFormed } from './text.js';

const LIVE_QUIET_MS = 250;     // "send as you type" waits for this pause in typing...
const LIVE_MAX_WAIT_MS = 900;  // ...but never longer than this while the user keeps typing
const VK_BACK = 8;

export function createCompose({ elements, queue, settings, history }) {
  const { box, send, clear, meta, liveBadge, enterSwitch, liveSwitch, lock, privateNote } = elements;
  let privateText = false;         // the lock: what is sent next is private
  const privateNoteText = privateNote.lastChild.textContent;
  let composing = false;           // an input method is composing: its text is not final yet
  let keyboardLineBreak = false;   // the last keydown was an Enter meant as a new line
  let sendAfterComposition = false;
  let synced = '';                 // in live mode: the text box as it was last mirrored to the PC
  let floor = 0;                   // ...of which the first `floor` code units lie before the last page key
  let liveTimer = 0;
  let liveSince = 0;
  let notice = '';                 // why the box holds texts that came back, until it is edited
  const expired = () => queue.state === 'expired';

  function render() {
    const live = settings.get('live');
    const value = box.value;
    send.hidden = live;
    liveBadge.hidden = !live;
    send.disabled = value.length === 0 || expired();
    clear.hidden = value.length === 0;
    let info = notice;  // said until the box changes
    if (!info && !live && value.length) {
      const chars = countCodePoints(value);
      info = plural(chars, 'character', 'characters');
      if (chars > 1000) {
        const parts = splitText(wellFormed(value)).length;
        if (parts > 1) info += ' · ' + parts + ' parts';
      }
    } else if (!info && !live && settings.get('enterSends')) {
      info = 'Shift+Enter: new line';
    }
    if (meta.textContent !== info) meta.textContent = info;
    lock.setAttribute('aria-pressed', String(privateText));
    privateNote.hidden = !privateText;
    privateNote.lastChild.textContent = live ? ' the PC hides what is typed while this is on in its log and clipboard history.'
                                             : privateNoteText;
    lock.disabled = expired();
    box.enterKeyHint = settings.get('enterSends') && !live ? 'send' : 'enter';
    box.placeholder = live ? 'Type here: it goes straight to the PC…' : 'Type or paste here…';
    enterSwitch.disabled = live;
  }

  function autosize() {
    box.style.height = 'auto';
    box.style.height = box.scrollHeight + 2 + 'px';
  }

  function setBox(text) {
    box.value = text;
    autosize();
    render();
  }

  function setPrivate(on) {
    if (on === privateText) return;
    flushLive();  // what was typed live before the change goes as it was typed
    privateText = on;
    render();
  }

  function sendText(text, hidden) {
    if (!text) return;
    flushLive();
    if (hidden) queue.addText(splitText(wellFormed(text)), null, { private: true });
    else queue.addText(splitText(wellFormed(text)), history.remember(text));
  }

  function sendBox() {
    if (settings.get('live') || expired()) return;
    // A word the keyboard still composes is part of what the user sees: it is committed first, in a way
    // that keeps the keyboard open. Should the browser hand over the word only later, it is sent then.
    if (composing) commitComposition();
    if (composing) { sendAfterComposition = true; return; }
    const text = box.value;
    if (!text) { box.focus(); return; }
    notice = '';
    const hidden = privateText;
    privateText = false;
    setBox('');
    sendText(text, hidden);
  }

  // Texts that were not confirmed come back in front of what the box holds, in the order they were
  // written. One that went out may have arrived: the PC no longer knows it, so sending it again could
  // type it twice, and the user is told.
  function giveBack(items) {
    const texts = items.filter(item => item.kind === 'text' && !item.live);
    if (texts.length) {
      const mayHaveArrived = texts.some(item => item.mayHaveArrived);
      notice = mayHaveArrived ? 'Not confirmed: this may have arrived on the PC. Check before sending again.'
                              : 'Not sent: back in the box.';
      // A private text back in the box stays private when it is sent again.
      if (texts.some(item => item.private)) privateText = true;
      setBox(texts.map(item => item.text).join('') + box.value);
    }
    // In "Send as you type" the box no longer mirrors the PC's text: what live typing sent did not arrive
    // (it is still in the box, not on the PC), and a text put back was never typed live. What it holds
    // now is neither sent as typing nor deleted on the PC by a Backspace in the box.
    if (items.length && settings.get('live')) {
      synced = box.value;
      floor = synced.length;
    }
  }

  function scheduleLive() {
    const now = Date.now();
    if (!liveSince) liveSince = now;
    clearTimeout(liveTimer);
    liveTimer = setTimeout(flushLive, Math.max(0, Math.min(LIVE_QUIET_MS, liveSince + LIVE_MAX_WAIT_MS - now)));
  }

  // Sends what changed in the box since the last flush: Backspace presses for what went at the end, then
  // the new text. An edit in the middle is replayed the same way from there, which keeps the PC's text
  // equal to the box as long as its cursor stayed at the end of what was typed.
  function flushLive() {
    clearTimeout(liveTimer);
    liveTimer = 0;
    liveSince = 0;
    if (!settings.get('live') || composing || expired()) return;
    const now = box.value;
    if (now === synced) return;
    let backspaces, added;
    ({ backspaces, added, floor } = mirrorEdit(synced, floor, now));
    synced = now;
    // A selection deleted at once goes as one request, however long it was.
    if (backspaces) queue.addKey(VK_BACK, { repeat: backspaces });
    if (added) queue.addText(splitText(wellFormed(added)), null, { live: true, private: privateText });
  }

  // The box mirrors the PC's text only from the last page key on: a key (an arrow, Backspace, Enter…)
  // changes the PC's text or cursor in a way the box cannot follow, so what the box holds before it stays
  // as it is, and a Backspace in the box never deletes past it on the PC.
  function endStretch() {
    flushLive();
    synced = box.value;
    floor = synced.length;
  }

  function setLive(on) {
    if (on === settings.get('live')) return;
    if (on) flushLive();
    else {
      flushLive();
      // Everything in the box has gone to the PC already; leaving it would invite sending it twice. But
      // with the link expired it has not, and it stays for the user to keep.
      if (!expired()) setBox('');
    }
    settings.set('live', on);
  }
  settings.subscribe(name => {
    if (name === 'live') {
      // Text already in the box is not sent by switching on; only what changes from now on is.
      synced = settings.get('live') ? box.value : '';
      floor = synced.length;
      liveSwitch.checked = settings.get('live');
    }
    if (name === 'enterSends') enterSwitch.checked = settings.get('enterSends');
    render();
  });

  // A history entry into the box. A half-written text there is not replaced silently: it is put aside
  // as an entry of its own, unless the history holds it already.
  function pick(text) {
    if (settings.get('live')) setLive(false);
    const draft = box.value;
    if (draft && !history.has(draft)) history.remember(draft, { draft: true });
    setBox(text);
    box.focus();
  }

  // Ends a running composition, keeping the text as the keyboard shows it. Browsers commit a composition
  // when its field loses the focus; the focus comes back at once, so the phone's keyboard stays open.
  function commitComposition() {
    box.blur();
    box.focus({ preventScroll: true });
    composing = false;
  }

  box.addEventListener('keydown', e => {
    keyboardLineBreak = false;
    // While an input method composes, Enter and Backspace belong to it (Android reports 229 then).
    if (e.isComposing || e.keyCode === 229 || composing) return;
    if (e.key === 'Enter') {
      if (settings.get('enterSends') && !settings.get('live') && !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey) {
        e.preventDefault();
        sendBox();
      } else {
        keyboardLineBreak = true;  // Shift+Enter and friends: the line break that follows is wanted
      }
    } else if (e.key === 'Backspace' && settings.get('live') && box.value === '' && !expired()) {
      // Nothing left here to delete: the user means the text on the PC.
      e.preventDefault();
      flushLive();
      queue.addKey(VK_BACK);
    }
  });
  box.addEventListener('beforeinput', e => {
    // Some phone keyboards send no usable keydown for Enter, only this.
    if ((e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') &&
        settings.get('enterSends') && !settings.get('live') && !e.isComposing && !composing) {
      if (keyboardLineBreak) { keyboardLineBreak = false; return; }
      e.preventDefault();
      sendBox();
    }
  });
  box.addEventListener('input', e => {
    notice = '';
    autosize();
    render();
    if (settings.get('live') && !composing && !e.isComposing) scheduleLive();
  });
  box.addEventListener('compositionstart', () => {
    flushLive();  // what was committed before the composition goes out now
    composing = true;
  });
  box.addEventListener('compositionend', () => {
    composing = false;
    render();
    if (settings.get('live')) scheduleLive();
    if (sendAfterComposition) {
      sendAfterComposition = false;
      // The committed text reaches the box's value only after this event in some browsers.
      setTimeout(sendBox, 0);
    }
  });
  box.addEventListener('blur', () => {
    if (composing) {
      composing = false;
      if (settings.get('live')) scheduleLive();
    }
  });

  // Keep the phone's keyboard open when Send is tapped; a running composition is committed by sendBox.
  send.addEventListener('mousedown', e => e.preventDefault());
  send.addEventListener('click', sendBox);
  clear.addEventListener('mousedown', e => e.preventDefault());
  clear.addEventListener('click', () => {
    flushLive();
    synced = '';  // clearing the box here deletes nothing on the PC
    floor = 0;
    setBox('');
    box.focus();
  });
  lock.addEventListener('mousedown', e => e.preventDefault());  // the phone's keyboard stays open
  lock.addEventListener('click', () => setPrivate(!privateText));
  enterSwitch.addEventListener('change', () => settings.set('enterSends', enterSwitch.checked));
  liveSwitch.addEventListener('change', () => setLive(liveSwitch.checked));

  enterSwitch.checked = settings.get('enterSends');
  liveSwitch.checked = settings.get('live');
  synced = box.value;
  floor = synced.length;  // what the browser kept in the box was never sent
  let shownState = null;
  queue.subscribe(({ state }, news) => {
    for (const each of news) if (each.type === 'returned') giveBack(each.items);
    if (state !== shownState) { shownState = state; render(); }
  });
  autosize();

  return {
    pick,
    // A key of the page is about to be sent: a word the phone's keyboard still composes was typed before
    // it, and so was what live typing has not sent yet; both go first.
    beforeKey() {
      if (composing && settings.get('live')) commitComposition();
      if (settings.get('live')) endStretch(); else flushLive();
    },
  };
}
