// A Gaussian-like blur of a premultiplied image on the CPU, for the soft
// layers the desktop would blur on the GPU. Three box passes per axis keep
// the cost independent of the radius.
#pragma once

class QImage;

namespace nurlo::ui {

// `radius` is the blur's standard deviation in device-independent pixels;
// pixels beyond the edges count as transparent, so soft shapes fade out
// rather than smear. The image must be Format_ARGB32_Premultiplied.
void blurImage(QImage& image, double radius);

}  // namespace nurlo::ui
