// What the page says about the connection: the status at the top, and the box that asks the user what
// to do when the queue stopped or the link expired. It follows the queue's one state.
import { alertOf, announcement, label, shownState } from './words.js';

const SENT_FLASH_MS = 1200;

// noKey: the page has no key to seal with; it says so from the start, whatever the queue does.
export function createStatus({ elements, queue, noKey = false }) {
  const { status, statusText, said, alert, alertTitle, alertText, actions, resume, discard } = elements;
  let flashTimer = 0;
  let flashing = false;
  let delivered = 0;
  let last = null;

  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  function render(snapshot) {
    last = snapshot;
    document.body.dataset.state = noKey ? 'expired' : shownState(snapshot);
    setText(statusText, noKey ? label({ state: 'expired' }, false, true) : label(snapshot, flashing));
    setText(said, noKey ? announcement({ state: 'expired' }, true) : announcement(snapshot));
    const box = alertOf(snapshot, noKey);
    alert.hidden = !box;
    alert.classList.toggle('is-expired', noKey || snapshot.state === 'expired');
    setText(alertTitle, box?.title || '');
    setText(alertText, box?.text || '');
    resume.hidden = !box?.resume;
    setText(resume, box?.resume || '');
    discard.hidden = !box?.discard;
    setText(discard, box?.discard || '');
    actions.hidden = resume.hidden && discard.hidden;
  }

  // "Sent" for a moment once the texts and keys that were sent have all arrived.
  function flash() {
    status.classList.remove('flash');
    void status.offsetWidth;  // restarts the animation
    status.classList.add('flash');
    flashing = true;
    clearTimeout(flashTimer);
    flashTimer = setTimeout(() => {
      status.classList.remove('flash');
      flashing = false;
      render(last);
    }, SENT_FLASH_MS);
  }

  resume.addEventListener('click', () => queue.resume());
  discard.addEventListener('click', () => queue.discard());
  queue.subscribe(snapshot => {
    if (snapshot.typedDelivered !== delivered) {
      delivered = snapshot.typedDelivered;
      if (snapshot.state === 'connected') flash();
    }
    render(snapshot);
  });
}
