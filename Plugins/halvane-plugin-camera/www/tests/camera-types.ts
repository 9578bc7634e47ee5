/// <reference path="../camera.d.ts" />
// An app's use of the camera declarations; compiled with --strict, never run.
const handle: CameraPopoverHandle = navigator.camera.getPicture((url: string) => console.log(url.length),
  (message: string) => console.log(message), {
    quality: 80, destinationType: Camera.DestinationType.FILE_URI, sourceType: navigator.camera.PictureSourceType.PHOTOLIBRARY,
    targetWidth: 1000, targetHeight: 1000, correctOrientation: true, popoverOptions: new CameraPopoverOptions(0, 32, 320, 480, 15),
  });
handle.setPosition({ x: 10, arrowDir: Camera.PopoverArrowDirection.ARROW_UP });
navigator.camera.getPicture((url) => url.toUpperCase());
navigator.camera.cleanup(() => undefined, (message) => message.trim());
