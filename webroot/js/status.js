// What the page says about the connection: the status at the top, and the box that asks the user what
// to do when the queue stopped or the link expired. It follows the queue's one state.
import { describeWaiting } from './send-queue.js';

const SENT_FLASH_MS = 1200;

// The state as the style sheet colours it (body[data-state]).
function shownState({ state, stop }) {
  if (state === 'stopped') return stop.reason === 'refused' ? 'failed' : 'unreachable';
  return state;
}

function label(snapshot, flashing) {
  switch (snapshot.state) {
    case 'expired': return 'Link expired';
    case 'sending': return snapshot.progress ? 'Sending ' + snapshot.progress.part + '/' + snapshot.progress.parts : 'Sending…';
    case 'waiting': return 'Waiting for the PC…';
    case 'retrying': return 'Retrying…';
    case 'stopped': return snapshot.stop.reason === 'refused' ? 'Not sent' : 'PC unreachable';
    case 'unreachable': return 'PC unreachable';
    case 'connected': return flashing ? 'Sent' : 'Connected';
    default: return 'Connecting…';
  }
}

// {title, text, resume, discard}: what the box says, or null when it is not shown.
function alertOf({ state, stop, waiting, lost }) {
  const what = describeWaiting(waiting);
  const waitingText = what ? ' Waiting to be sent: ' + what + '.' : '';
  const decide = { resume: 'Send again', discard: what ? 'Discard ' + what : 'Discard' };
  switch (state) {
    case 'expired':
      return { title: 'This link has expired',
               text: 'Every START on the PC makes a new QR code. Scan the one Vantoro shows now to go on.' +
                     (lost ? ' Not sent: ' + lost + '.' : '') };
    case 'stopped':
      if (stop.reason === 'refused') {
        return { title: 'The PC did not accept this', text: 'It answered with error ' + stop.status + '.' + waitingText, ...decide };
      }
      if (stop.back) return { title: 'The PC is back', text: waitingText.trim(), ...decide, resume: 'Send now' };
      if (stop.reason === 'not-answering') {
        return { title: 'The PC is not answering',
                 text: 'It may have typed this already: sending again never types it twice.' + waitingText, ...decide };
      }
      return { title: 'The PC cannot be reached',
               text: 'Check that Vantoro is running on the PC and that this phone is on the same network.' + waitingText,
               ...decide };
    case 'unreachable':
      return { title: 'The PC cannot be reached',
               text: 'Check that Vantoro is running on the PC and that this phone is on the same network.',
               resume: 'Try again' };
    default:
      return null;
  }
}

export function createStatus({ elements, queue }) {
  const { status, statusText, alert, alertTitle, alertText, actions, resume, discard } = elements;
  let flashTimer = 0;
  let flashing = false;
  let delivered = 0;
  let last = null;

  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  function render(snapshot) {
    last = snapshot;
    document.body.dataset.state = shownState(snapshot);
    setText(statusText, label(snapshot, flashing));
    const box = alertOf(snapshot);
    alert.hidden = !box;
    alert.classList.toggle('is-expired', snapshot.state === 'expired');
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
