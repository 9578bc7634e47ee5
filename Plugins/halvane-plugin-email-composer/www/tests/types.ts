// An app's use of the page modules' declarations; compiled with tsc --strict (no output).
/// <reference path="../email.d.ts" />
/// <reference path="../../../halvane-plugin-filepicker/www/filepicker.d.ts" />
/// <reference path="../../../halvane-plugin-file-opener2/www/fileopener2.d.ts" />

async function useTheModules(): Promise<void> {
  const email = halvane.plugins.email;
  const { hasMail, hasApp } = await email.isAvailable('othermail');
  email.isAvailable((mail: boolean, app: boolean) => console.log(mail, app));
  await email.open({ to: 'a@b.c', cc: ['c@d.e'], subject: 'Hi', isHtml: true, attachments: ['base64:a.txt//aGk='] });
  email.open({ app: 'othermail' }, () => undefined, (error: string) => console.log(error));
  const draft: Required<HalvaneEmailDraft> = email.draft({ body: 'x' });
  console.log(hasMail, hasApp, draft.to, email.defaults.app);

  const copy: string = await FilePicker.pickFile(['com.adobe.pdf', 'text/csv']);
  FilePicker.pickFile((path: string) => console.log(path), (error: string) => console.log(error), 'public.image');
  const available: boolean = await window.FilePicker.isAvailable();
  console.log(copy, available);

  await halvane.plugins.fileOpener2.open(copy, 'application/pdf');
  halvane.plugins.fileOpener2.showOpenWithDialog(copy, '', {
    error: (e: HalvaneFileOpenerError) => console.log(e.status, e.message),
  });
}
void useTheModules;
