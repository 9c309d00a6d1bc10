// The system sheets the app asks the page to draw: a modal over the page with the provider's name,
// the account the person may edit, and Continue and Cancel. The person's choice goes back to the
// app as the sheet's answer; a sheet the app sends again (after a reload, or after an answer it
// refused) replaces the one drawn for the same id.

const drawn = new Map(); // sheetId -> overlay element

function field(name, value) {
  const label = document.createElement('label');
  label.style.cssText = 'display:block;margin:0 0 10px;font-size:13px;color:#444';
  label.textContent = name;
  const input = document.createElement('input');
  input.name = name;
  input.value = value ?? '';
  input.style.cssText =
    'display:block;width:100%;box-sizing:border-box;margin-top:3px;padding:6px 8px;' +
    'font:inherit;border:1px solid #bbb;border-radius:6px';
  label.append(input);
  return label;
}

function button(text, action, primary) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = text;
  element.dataset.sheetAction = action;
  element.style.cssText =
    'padding:7px 16px;font:inherit;border-radius:6px;cursor:pointer;' +
    (primary ? 'border:0;background:#1a73e8;color:#fff' : 'border:1px solid #bbb;background:#fff');
  return element;
}

/**
 * Draws the sheet of `request` ({ sheetId, provider, title, account, continueOutcome,
 * cancelOutcome }) and calls `answer` once with the person's answer.
 */
export function showSheet(request, answer) {
  if (typeof document === 'undefined' || typeof request?.sheetId !== 'string') return;
  drawn.get(request.sheetId)?.remove();

  const overlay = document.createElement('div');
  overlay.className = 'lumora-sheet';
  overlay.dataset.sheetId = request.sheetId;
  overlay.dataset.provider = String(request.provider ?? '');
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-label', `${request.title} sign-in`);
  overlay.style.cssText =
    'position:fixed;inset:0;z-index:2147483647;display:flex;align-items:center;' +
    'justify-content:center;background:rgba(0,0,0,.45);font:14px system-ui,sans-serif';

  const form = document.createElement('form');
  form.style.cssText =
    'background:#fff;color:#222;border-radius:12px;padding:20px 22px;width:min(340px,90vw);' +
    'box-shadow:0 10px 40px rgba(0,0,0,.3)';
  const heading = document.createElement('h2');
  heading.textContent = `Sign in with ${request.title}`;
  heading.style.cssText = 'margin:0 0 14px;font-size:17px';
  form.append(heading);
  const account = request.account && typeof request.account === 'object' ? request.account : {};
  for (const [name, value] of Object.entries(account)) form.append(field(name, String(value)));

  const actions = document.createElement('div');
  actions.style.cssText = 'display:flex;justify-content:flex-end;gap:8px;margin-top:14px';
  const cancel = button('Cancel', 'cancel', false);
  const proceed = button('Continue', 'continue', true);
  actions.append(cancel, proceed);
  form.append(actions);
  overlay.append(form);

  const finish = (reply) => {
    if (drawn.get(request.sheetId) !== overlay) return;
    drawn.delete(request.sheetId);
    overlay.remove();
    answer(reply);
  };
  cancel.addEventListener('click', () => finish({ outcome: request.cancelOutcome }));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const reply = { outcome: request.continueOutcome };
    for (const input of form.querySelectorAll('input')) {
      if (input.value !== '') reply[input.name] = input.value;
    }
    finish(reply);
  });
  proceed.addEventListener('click', () => form.requestSubmit());

  drawn.set(request.sheetId, overlay);
  document.body.append(overlay);
  proceed.focus();
}

/** Removes the sheet `sheetId` that the app took away unanswered. */
export function dismissSheet(sheetId) {
  drawn.get(sheetId)?.remove();
  drawn.delete(sheetId);
}

/** Removes every drawn sheet (the connection to the app is gone). */
export function closeSheets() {
  for (const overlay of drawn.values()) overlay.remove();
  drawn.clear();
}
