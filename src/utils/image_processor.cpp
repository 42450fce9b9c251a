/*
 * Turns a picture of a signature into a cropped ink image with a transparent background. A file is
 * decoded at a bounded size, then process_image runs removal, cropping, contrast and resizing in
 * that order, each step taking the previous one's image. Removal estimates the paper by a wide
 * blur, keeps pixels clearly darker than it and writes the result into the alpha channel, which
 * cropping then reads. The pixel work is done on ARGB32, where colour and alpha can be changed
 * separately.
 */
#include "utils/image_processor.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/log.h"
#include "utils/signature_tint.h"

bool ImageProcessor::_neural_failed = true;
// These values agree with remove_background_neural, which returns a null image, so
// remove_background goes on to the array method.
QString ImageProcessor::_neural_error = QStringLiteral("neural background remover is not part of this build");

namespace {

QImage to_argb(const QImage& image) {
  return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

// Value at quantile q (0..1) of values, interpolated linearly between ranks.
// Reorders values.
float percentile(std::vector<float>& values, double q) {
  if (values.empty()) return 0.0f;
  // For 10, 20, 30, 40, 50 and q = 0.9, pos is 3.6: low is 40, high is 50 and the result is 46.
  const double pos = q * double(values.size() - 1);
  const size_t lo = size_t(std::floor(pos));
  // After this nothing behind lo is smaller than values[lo], so the minimum of the tail is the
  // next rank and no full sort is needed.
  std::nth_element(values.begin(), values.begin() + lo, values.end());
  const float low = values[lo];
  if (lo + 1 >= values.size()) return low;
  const float high = *std::min_element(values.begin() + lo + 1, values.end());
  return float(low + (high - low) * (pos - double(lo)));
}

// Widths of three successive box filters whose cascade approximates a
// Gaussian of standard deviation sigma.
std::vector<int> boxes_for_gauss(double sigma, int n = 3) {
  const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
  // Widths are kept odd so that each box has a centre pixel. For sigma 10, ideal is about 20.02,
  // so wl is 19 and wu 21; m_ideal is 1.5, which rounds to 2, and the boxes are 19, 19 and 21.
  int wl = int(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  const double m_ideal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
  const int m = int(std::lround(m_ideal));
  std::vector<int> sizes;
  for (int i = 0; i < n; ++i) sizes.push_back(i < m ? wl : wu);
  return sizes;
}

// Box blur of radius r along rows, edges repeated; O(1) per pixel.
void box_rows(const float* src, float* dst, int w, int h, int r) {
  const float inv = 1.0f / float(2 * r + 1);
  for (int y = 0; y < h; ++y) {
    const float* s = src + size_t(y) * w;
    float* d = dst + size_t(y) * w;
    // The window at x = 0 holds the first sample r + 1 times: once for itself and r times for the
    // places left of the edge. The row must have at least one pixel.
    double acc = double(r + 1) * s[0];
    for (int j = 1; j <= r; ++j) acc += s[std::min(j, w - 1)];
    for (int x = 0; x < w; ++x) {
      d[x] = float(acc * inv);
      // Slides the window one pixel: the sample entering on the right is added and the one leaving
      // on the left dropped, both clamped to the row.
      acc += s[std::min(x + r + 1, w - 1)] - s[std::max(x - r, 0)];
    }
  }
}

// The same along columns, a whole row of accumulators at a time (cache friendly).
void box_cols(const float* src, float* dst, int w, int h, int r) {
  const float inv = 1.0f / float(2 * r + 1);
  std::vector<double> acc(size_t(w), 0.0);
  for (int x = 0; x < w; ++x) acc[x] = double(r + 1) * src[x];
  for (int j = 1; j <= r; ++j) {
    const float* row = src + size_t(std::min(j, h - 1)) * w;
    for (int x = 0; x < w; ++x) acc[x] += row[x];
  }
  for (int y = 0; y < h; ++y) {
    float* d = dst + size_t(y) * w;
    // The row at y - r is read after output has moved past it, so src and dst must be different
    // buffers.
    const float* add = src + size_t(std::min(y + r + 1, h - 1)) * w;
    const float* sub = src + size_t(std::max(y - r, 0)) * w;
    for (int x = 0; x < w; ++x) {
      d[x] = float(acc[x] * inv);
      acc[x] += add[x] - sub[x];
    }
  }
}

// Approximate Gaussian blur in place: three box passes in each direction.
void gauss_blur(std::vector<float>& plane, int w, int h, double sigma) {
  // Rows go from plane to tmp and columns from tmp back to plane, which gives each pass a separate
  // source and leaves the result in plane.
  std::vector<float> tmp(plane.size());
  for (int size : boxes_for_gauss(sigma)) {
    const int r = (size - 1) / 2;
    if (r <= 0) continue;
    box_rows(plane.data(), tmp.data(), w, h, r);
    box_cols(tmp.data(), plane.data(), w, h, r);
  }
}

// Mirror index into 0..n-1 (the edge sample repeated, as numerical libraries' "reflect").
inline int reflect(int i, int n) {
  // With n = 5, index -2 becomes 1 and 6 becomes 3.
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i - 1 : 2 * n - i - 1;
  return i;
}

// Exact small Gaussian (standard deviation 0.5, radius 2) of an 8-bit plane.
void small_gauss(std::vector<uint8_t>& plane, int w, int h) {
  double k[5];
  double sum = 0;
  for (int i = -2; i <= 2; ++i) sum += k[i + 2] = std::exp(-2.0 * i * i);
  // Weights that sum to 1 leave a flat area at its old value.
  for (double& v : k) v /= sum;
  // The intermediate stays in float so that rounding to 8 bits happens once, after the column
  // pass.
  std::vector<float> tmp(plane.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 0;
      for (int i = -2; i <= 2; ++i) v += k[i + 2] * plane[size_t(y) * w + reflect(x + i, w)];
      tmp[size_t(y) * w + x] = float(v);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 0;
      for (int i = -2; i <= 2; ++i) v += k[i + 2] * tmp[size_t(reflect(y + i, h)) * w + x];
      plane[size_t(y) * w + x] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
}

// Grows a binary plane by a (2r+1) square: a separable sliding count.
std::vector<uint8_t> max_filter(const std::vector<uint8_t>& in, int w, int h, int r) {
  // A square window splits into a row pass and a column pass. Each keeps a count of set samples in
  // its window, so the cost per pixel does not grow with r.
  std::vector<uint8_t> rows(in.size()), out(in.size());
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = in.data() + size_t(y) * w;
    uint8_t* d = rows.data() + size_t(y) * w;
    int count = 0;
    for (int j = 0; j <= std::min(r, w - 1); ++j) count += s[j];
    for (int x = 0; x < w; ++x) {
      // The output is written before the window moves. Samples outside the row are skipped, not
      // repeated, so the count covers real pixels only.
      d[x] = count > 0;
      if (x + r + 1 < w) count += s[x + r + 1];
      if (x - r >= 0) count -= s[x - r];
    }
  }
  // One counter per column lets the second pass walk the rows in memory order.
  std::vector<int> count(size_t(w), 0);
  for (int j = 0; j <= std::min(r, h - 1); ++j)
    for (int x = 0; x < w; ++x) count[x] += rows[size_t(j) * w + x];
  for (int y = 0; y < h; ++y) {
    uint8_t* d = out.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) d[x] = count[x] > 0;
    if (y + r + 1 < h)
      for (int x = 0; x < w; ++x) count[x] += rows[size_t(y + r + 1) * w + x];
    if (y - r >= 0)
      for (int x = 0; x < w; ++x) count[x] -= rows[size_t(y - r) * w + x];
  }
  return out;
}

QImage decode(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && qint64(size.width()) * size.height() > ImageProcessor::MAX_DECODED_PIXELS) {
    // The square root spreads the reduction over both sides: an image with four times the allowed
    // pixels gets f = 0.5 and half the width and height.
    const double f =
        std::sqrt(double(ImageProcessor::MAX_DECODED_PIXELS) / (double(size.width()) * size.height()));
    reader.setScaledSize(QSize(std::max(1, int(size.width() * f)), std::max(1, int(size.height() * f))));
  }
  QImage image = reader.read();
  if (image.isNull()) platform::log("SIGNATURE", "cannot decode " + path + ": " + reader.errorString());
  return image;
}

}  // namespace

bool ImageProcessor::is_already_transparent(const QImage& image) {
  if (image.isNull() || !image.hasAlphaChannel()) return false;
  // Palette and one-bit images are not taken as transparent, even when their colour table has
  // alpha.
  if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
      image.format() == QImage::Format_MonoLSB)
    return false;
  const QImage argb = to_argb(image);
  qint64 below = 0;
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) below += qAlpha(line[x]) < 200;
  }
  // More than 15% of the pixels must have alpha below 200. In a 100 × 100 image 1500 such pixels
  // are not enough, 1501 are.
  return double(below) / (double(argb.width()) * argb.height()) > 0.15;
}

QImage ImageProcessor::remove_background_neural(const QImage&) { return {}; }

QImage ImageProcessor::remove_background_arrays(const QImage& input) {
  const QImage rgb = to_argb(input);
  const int w = rgb.width(), h = rgb.height();
  const size_t n = size_t(w) * h;
  QImage out = rgb.copy();
  if (n == 0) return out;

  // Paper estimate per channel, then darkness = mean of how far below it each channel is.
  std::vector<float> darkness(n, 0.0f);
  // The blur has to be much wider than a pen stroke, or the ink would darken its own paper
  // estimate. A longest side of 900 gives 50; below 198 the floor of 10 applies.
  const double radius = std::max(10, std::max(w, h) / 18);
  std::vector<float> plane(n);
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;  // red, green, blue
    for (int y = 0; y < h; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (int x = 0; x < w; ++x) plane[size_t(y) * w + x] = float((line[x] >> shift) & 0xff);
    }
    // From here plane holds the paper estimate, so the original channel is read again from rgb
    // below.
    gauss_blur(plane, w, h, radius);
    for (int y = 0; y < h; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        // With paper at 220 and a pixel at 100 the channel adds 40. A pixel brighter than its
        // paper adds nothing and cannot cancel another channel.
        darkness[i] += std::max(plane[i] - float((line[x] >> shift) & 0xff), 0.0f) / 3.0f;
      }
    }
  }
  // Swapping with an empty vector gives the memory back at once; clear() would keep the capacity.
  std::vector<float>().swap(plane);

  // percentile reorders its input, while darkness must stay indexed by pixel.
  std::vector<float> sorted = darkness;
  // The darkest tenth sets the upper threshold. The floor of 18 keeps faint paper texture on an
  // almost blank sheet from counting as ink.
  const float hard = std::max(percentile(sorted, 0.90), 18.0f);
  // A hard threshold of 40 gives a soft one of 26; at the minimum of 18, 0.65 × 18 is 11.7 and the
  // floor of 12 takes over.
  const float soft = std::max(0.65f * hard, 12.0f);

  std::vector<uint8_t> strong(n), mask(n);
  for (size_t i = 0; i < n; ++i) strong[i] = darkness[i] >= hard;
  const std::vector<uint8_t> near = max_filter(strong, w, h, 4);
  // A pixel between the two thresholds is kept only within 4 pixels of a strong one. This keeps
  // the pale edges of strokes and drops pale stains standing alone.
  for (size_t i = 0; i < n; ++i) mask[i] = strong[i] || (darkness[i] >= soft && near[i]);

  // Lone pixels and thin specks: fewer than two masked neighbours.
  std::vector<uint8_t> pruned(n, 0);
  bool any = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      if (!mask[i]) continue;
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          const int yy = y + dy, xx = x + dx;
          if (yy >= 0 && yy < h && xx >= 0 && xx < w) neighbours += mask[size_t(yy) * w + xx];
        }
      // Neighbours beyond the border count as unset, so a corner pixel needs two of its three.
      if (neighbours >= 2) pruned[i] = 1, any = true;
    }
  mask.swap(pruned);

  if (!any) {
    // Nothing stands out from its surroundings: keep the darkest pixels.
    std::vector<float> luma(n);
    for (int y = 0; y < h; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (int x = 0; x < w; ++x)
        luma[size_t(y) * w + x] =
            float(0.2126 * qRed(line[x]) + 0.7152 * qGreen(line[x]) + 0.0722 * qBlue(line[x]));
    }
    std::vector<float> s = luma;
    const float cut = percentile(s, 0.12);
    // The cut is never below the darkest luma, so at least one pixel is kept. Ties are included:
    // in an image of one colour every pixel is masked.
    for (size_t i = 0; i < n; ++i) mask[i] = luma[i] <= cut;
  }

  std::vector<uint8_t> alpha(n, 0);
  const float span = std::max(hard - soft, 1.0f);
  for (size_t i = 0; i < n; ++i) {
    if (!mask[i]) continue;
    // With thresholds 26 and 40, a darkness of 33 has strength 0.5 and alpha 184. At or below
    // soft, as can happen after the darkest-pixel fallback, strength is 0 and alpha 114.
    const float strength = std::clamp((darkness[i] - soft) / span, 0.0f, 1.0f);
    alpha[i] = uint8_t(std::clamp(0.45f + 0.55f * strength, 0.0f, 1.0f) * 255.0f);
  }
  small_gauss(alpha, w, h);
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // Whatever the blur spread outside the mask is cut to 0. Inside it alpha is raised to at
      // least 180, so the 114 of a faint pixel does not leave the stroke washed out.
      const int a = mask[i] ? std::max<int>(alpha[i], 180) : 0;
      // Only the top byte changes, so alpha already present in the input is replaced, not
      // combined.
      line[x] = (line[x] & 0x00ffffffu) | (QRgb(a) << 24);
    }
  }
  return out;
}

QImage ImageProcessor::remove_background(const QImage& image) {
  const QImage full = to_argb(image);
  if (full.isNull()) return full;
  const int longest = std::max(full.width(), full.height());
  QImage work = full;
  // The mask is worked out on a reduced copy, which bounds time and memory for large images;
  // smaller ones are used as they are.
  if (longest > WORKING_SIDE) {
    const double f = double(WORKING_SIDE) / longest;
    work = full.scaled(std::max(1, int(full.width() * f)), std::max(1, int(full.height() * f)),
                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QImage cleaned = remove_background_neural(work);
  if (cleaned.isNull()) cleaned = remove_background_arrays(work);
  if (work.size() == full.size()) return cleaned;

  // Only the alpha is scaled back; the colours stay at full resolution.
  QImage alpha(cleaned.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < cleaned.height(); ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(cleaned.constScanLine(y));
    uchar* dst = alpha.scanLine(y);
    for (int x = 0; x < cleaned.width(); ++x) dst[x] = uchar(qAlpha(src[x]));
  }
  // Drops the reduced picture before the full-size mask and copy are allocated.
  cleaned = QImage();
  alpha = alpha.scaled(full.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage out = full.copy();
  for (int y = 0; y < out.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    const uchar* a = alpha.constScanLine(y);
    for (int x = 0; x < out.width(); ++x) line[x] = (line[x] & 0x00ffffffu) | (QRgb(a[x]) << 24);
  }
  return out;
}

QImage ImageProcessor::auto_crop(const QImage& image, int margin) {
  const QImage argb = to_argb(image);
  const int w = argb.width(), h = argb.height();
  // The bounds start inverted so that the first visible pixel sets all four; right stays -1 when
  // there is none.
  int left = w, top = h, right = -1, bottom = -1;
  for (int y = 0; y < h; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      // Alpha up to 25 counts as empty, so a faint haze does not stretch the crop.
      if (qAlpha(line[x]) <= 25) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return argb;
  const int l = std::max(0, left - margin), t = std::max(0, top - margin);
  // r and b are exclusive, hence the + 1. In a width of 100 with ink from 10 to 97 and margin 4, l
  // is 6, r is held at 100 and the crop is 94 wide.
  const int r = std::min(argb.width(), right + margin + 1), b = std::min(argb.height(), bottom + margin + 1);
  return argb.copy(l, t, r - l, b - t);
}

QImage ImageProcessor::enhance_contrast(const QImage& image, double factor) {
  QImage out = to_argb(image).copy();
  if (out.isNull()) return out;
  double sum = 0;
  for (int y = 0; y < out.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(out.constScanLine(y));
    for (int x = 0; x < out.width(); ++x)
      sum += (qRed(line[x]) * 299 + qGreen(line[x]) * 587 + qBlue(line[x]) * 114) / 1000;
  }
  // The mean takes in every pixel, whatever its alpha, and is rounded to a whole number.
  const double mean = std::floor(sum / (double(out.width()) * out.height()) + 0.5);
  int table[256];
  // Values move away from the mean by factor. With mean 200 and factor 1.5, 100 becomes 50, while
  // 240 would reach 260 and is held at 255.
  for (int v = 0; v < 256; ++v) table[v] = std::clamp(int(mean + factor * (v - mean)), 0, 255);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      line[x] = qRgba(table[qRed(line[x])], table[qGreen(line[x])], table[qBlue(line[x])], qAlpha(line[x]));
  }
  return out;
}

QImage ImageProcessor::resize_with_aspect(const QImage& image, int max_size) {
  const int longest = std::max(image.width(), image.height());
  // Images are only ever shrunk, and a max_size of zero or less means no limit. 1200 × 400 with a
  // limit of 600 becomes 600 × 200.
  if (longest <= max_size || max_size <= 0) return image;
  const double f = double(max_size) / longest;
  return image.scaled(std::max(1, int(image.width() * f)), std::max(1, int(image.height() * f)),
                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QPixmap ImageProcessor::tint_signature_pixmap(const QPixmap& pixmap, const QColor& ink) {
  // The leading :: picks the free function; without it the name would find this member and call
  // itself.
  return ::tint_signature_pixmap(pixmap, ink);
}

QImage ImageProcessor::process_image(QImage image, int max_size, bool remove_bg, bool crop, bool enhance,
                                     bool* removal_ran) {
  // This return leaves *removal_ran untouched, so a caller passing it should set it beforehand.
  if (image.isNull()) return {};
  // Tested before the conversion because the answer depends on the original format, which to_argb
  // discards.
  const bool transparent = is_already_transparent(image);
  image = to_argb(image);
  bool removed = false;
  if (remove_bg && !transparent) {
    image = remove_background(image);
    removed = true;
  }
  // Cropping goes by alpha, so it has to follow removal; a fully opaque image keeps its size.
  if (crop) image = auto_crop(image, 4);
  // Removal leaves the ink's colours unchanged but makes the paper transparent; a milder factor is
  // used then.
  if (enhance) image = enhance_contrast(image, removed ? 1.1 : 1.5);
  // Resizing comes last so that max_size applies to the cropped ink and not to the empty space
  // around it.
  image = resize_with_aspect(image, max_size);
  if (removal_ran) *removal_ran = removed;
  return image;
}

std::pair<QPixmap, QImage> ImageProcessor::process_signature_image(const QString& path, int max_size,
                                                                   bool remove_bg, bool crop, bool enhance) {
  // A path that is not a file gives a null pixmap and a null image without a log entry.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
  try {
    QImage result = process_image(decode(path), max_size, remove_bg, crop, enhance);
    if (result.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(result);
    // Callers get both the pixmap and the image or neither, so testing one is enough.
    if (pixmap.isNull()) return {};
    return {pixmap, result};
  } catch (const std::exception& e) {
    platform::log("SIGNATURE", "processing " + path + " failed: " + QString::fromUtf8(e.what()));
  } catch (...) {
    // Exceptions raised in the block are logged and end in the same empty pair as a failed decode.
    platform::log("SIGNATURE", "processing " + path + " failed");
  }
  return {};
}
