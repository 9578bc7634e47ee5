// Mail and documents section: availability of mail and the file chooser,
// a draft with an attachment, a pick into the inbox and opening the pick.
// Builds its own <section> so it stands apart from the others.
(() => {
  'use strict';
  const section = document.createElement('section');
  section.id = 'documents';
  section.innerHTML = `
    <h2>Mail and documents <small>EmailComposer, FilePicker, FileOpener2</small></h2>
    <table><tbody id="documents-results"></tbody></table>
    <button id="documents-mail">Mail a draft with a note attached</button>
    <button id="documents-pick">Pick a PDF or picture</button>
    <button id="documents-open" disabled>Open the pick</button>
    <button id="documents-open-with" disabled>Open the pick with…</button>`;
  document.body.append(section);

  const row = (label, value, ok) => kitchenSinkRow('documents-results', label, value, ok);
  const settle = (promise) => promise.then((value) => [true, value], (error) => [false, error]);
  let picked = null;

  document.addEventListener('deviceready', async () => {
    const [mailOk, mail] = await settle(halvane.plugins.email.isAvailable());
    row('mail client', mailOk ? mail.hasMail : mail, mailOk);
    const [pickerOk, picker] = await settle(FilePicker.isAvailable());
    row('file chooser', picker, pickerOk);
  });

  document.getElementById('documents-mail').onclick = async () => {
    const [ok, value] = await settle(halvane.plugins.email.open({
      subject: 'Kitchen sink', body: '<p>Hello from <b>Halvane</b>.</p>', isHtml: true,
      attachments: ['base64:note.txt//SGVsbG8gZnJvbSBIYWx2YW5lLgo='],
    }));
    row('mail', ok ? 'handed over' : value, ok);
  };
  document.getElementById('documents-pick').onclick = async () => {
    const [ok, value] = await settle(FilePicker.pickFile(['com.adobe.pdf', 'public.image']));
    row('picked', value, ok);
    if (ok) picked = value;
    document.getElementById('documents-open').disabled = !picked;
    document.getElementById('documents-open-with').disabled = !picked;
  };
  document.getElementById('documents-open').onclick = async () => {
    const [ok, value] = await settle(halvane.plugins.fileOpener2.open(picked, ''));
    row('open', ok ? 'opened' : value, ok);
  };
  document.getElementById('documents-open-with').onclick = async () => {
    const [ok, value] = await settle(halvane.plugins.fileOpener2.showOpenWithDialog(picked, ''));
    row('open with', ok ? 'shown' : value, ok);
  };
})();
