// navigator.camera, the Camera constant tables and the popover types.
interface HalvaneCameraPopoverOptions {
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  /** 1 up, 2 down, 4 left, 8 right, 15 any; any other value counts as 15. */
  arrowDir?: 1 | 2 | 4 | 8 | 15;
  popoverWidth?: number;
  popoverHeight?: number;
}

interface HalvaneCameraOptions {
  /** JPEG quality in percent (default 50). */
  quality?: number;
  /** 0 data URI, 1 file URL (default), 2 native URL (as 1). */
  destinationType?: 0 | 1 | 2;
  /** 0 photo library, 1 camera (default), 2 saved-photos album. */
  sourceType?: 0 | 1 | 2;
  /** Scaled to fit inside targetWidth x targetHeight when both are given. */
  targetWidth?: number;
  targetHeight?: number;
  /** 0 JPEG (default), 1 PNG. */
  encodingType?: 0 | 1;
  /** 0 pictures (default), 1 videos, 2 both; library sources only. */
  mediaType?: 0 | 1 | 2;
  /** Offer the square crop step. */
  allowEdit?: boolean;
  /** Turn the picture upright. */
  correctOrientation?: boolean;
  /** Also add the picture to the photo library. */
  saveToPhotoAlbum?: boolean;
  /** Tablet popover placement; a desktop shows no popover. */
  popoverOptions?: HalvaneCameraPopoverOptions | null;
  /** 0 back (default), 1 front. */
  cameraDirection?: 0 | 1;
}

declare class CameraPopoverHandle {
  /** Moves a shown tablet popover; on a desktop it only records the placement. */
  setPosition(popoverOptions: HalvaneCameraPopoverOptions): void;
}

declare class CameraPopoverOptions implements HalvaneCameraPopoverOptions {
  constructor(x?: number, y?: number, width?: number, height?: number, arrowDir?: 1 | 2 | 4 | 8 | 15,
              popoverWidth?: number, popoverHeight?: number);
  x: number;
  y: number;
  width: number;
  height: number;
  arrowDir: 1 | 2 | 4 | 8 | 15;
  popoverWidth: number;
  popoverHeight: number;
}

interface HalvaneCameraConstants {
  readonly DestinationType: { readonly DATA_URL: 0; readonly FILE_URI: 1; readonly NATIVE_URI: 2 };
  readonly EncodingType: { readonly JPEG: 0; readonly PNG: 1 };
  readonly MediaType: { readonly PICTURE: 0; readonly VIDEO: 1; readonly ALLMEDIA: 2 };
  readonly PictureSourceType: { readonly PHOTOLIBRARY: 0; readonly CAMERA: 1; readonly SAVEDPHOTOALBUM: 2 };
  readonly PopoverArrowDirection: {
    readonly ARROW_UP: 1; readonly ARROW_DOWN: 2; readonly ARROW_LEFT: 4; readonly ARROW_RIGHT: 8; readonly ARROW_ANY: 15;
  };
  readonly Direction: { readonly BACK: 0; readonly FRONT: 1 };
}

interface HalvaneCamera extends HalvaneCameraConstants {
  /**
   * Takes or picks a picture (or video). `success` gets a data URI or a file URL;
   * `failure` a text such as "No Image Selected", "No camera available" or
   * "has no access to camera".
   */
  getPicture(success: (picture: string) => void, failure?: ((message: string) => void) | null,
             options?: HalvaneCameraOptions): CameraPopoverHandle;
  /** Deletes the temporary pictures ("hlv_photo_" files). */
  cleanup(success?: () => void, failure?: (message: string) => void): void;
}

interface Navigator {
  readonly camera: HalvaneCamera;
}

declare var Camera: HalvaneCameraConstants;
