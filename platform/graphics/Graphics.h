// The raster graphics layer: bitmaps, canvas, block transfers, PNG images,
// text, resources and the image control.
#pragma once

#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/Color.h>
#include <platform/graphics/Geometry.h>
#include <platform/graphics/Image.h>
#include <platform/graphics/Picture.h>
#include <platform/graphics/PngImage.h>
#include <platform/graphics/Resources.h>
