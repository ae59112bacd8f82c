#include "cli/peers.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "image/buffers.h"
#include "rotation/registry.h"

#ifdef ROTBENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef ROTBENCH_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// The engine's mapping of output (column i, row j) to source (x, y), with the source pixel at
// column trunc(x), row trunc(y) (row 0 is the first row in memory):
//   x = xx*i + xy*j + x0,  y = yx*i + yy*j + y0.
// The peers floor instead, so they differ only where a coordinate lies in (-1, 0): there the
// engine repeats the edge pixel and a peer writes the 0 border.
struct Affine {
    double xx, xy, x0, yx, yy, y0;
};

Affine sourceMap(int degrees)
{
    const double theta = radiansOf(degrees), s = std::sin(theta), c = std::cos(theta);
    return {c, -s, 511.5 - 511.5 * c + 511.5 * s, s, c, 511.5 - 511.5 * s - 511.5 * c};
}

#ifdef ROTBENCH_HAVE_OPENCV
// warpAffine with WARP_INVERSE_MAP maps output (i, j) to the source point it samples, with pixel
// k centred on coordinate k; nearest sampling rounds. Half a pixel off both offsets turns that
// rounding into the engine's floor.
void opencvStep(int degrees)
{
    const Affine m = sourceMap(degrees);
    double coefficients[6] = {m.xx, m.xy, m.x0 - 0.5, m.yx, m.yy, m.y0 - 0.5};
    const cv::Mat map(2, 3, CV_64F, coefficients);
    const cv::Mat src(kSide, kSide, CV_8UC4, basePixels);
    cv::Mat dst(kSide, kSide, CV_8UC4, rotatedPixels);
    cv::warpAffine(src, dst, map, dst.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
}

void addOpencvPeers(std::vector<Peer> &peers)
{
    cv::setNumThreads(-1);   // back to OpenCV's own choice: every CPU it may use
    const int all = cv::getNumThreads();
    peers.push_back({"OpenCV warpAffine, nearest", 1, [] { cv::setNumThreads(1); }, opencvStep});
    peers.push_back({"OpenCV warpAffine, nearest", all, [all] { cv::setNumThreads(all); }, opencvStep});
}
#endif

#ifdef ROTBENCH_HAVE_PIXMAN
// pixman's transform takes destination pixel centres, (i + 0.5, j + 0.5), to the source point
// whose pixel (floor, pixel k covering k to k + 1) is sampled: the engine's map with its offsets
// moved by half a column and half a row step. Entries are 16.16 fixed point.
struct PixmanImages {
    pixman_image_t *src, *dst;
    PixmanImages()
    {
        // Both in memory order R, G, B, A; SRC with nearest sampling copies words unchanged.
        src = pixman_image_create_bits(PIXMAN_a8b8g8r8, kSide, kSide, basePixels, kSide * sizeof(Pixel));
        dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, kSide, kSide, rotatedPixels, kSide * sizeof(Pixel));
        pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    ~PixmanImages()
    {
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
    PixmanImages(const PixmanImages &) = delete;
    PixmanImages &operator=(const PixmanImages &) = delete;

    void step(int degrees) const
    {
        const Affine m = sourceMap(degrees);
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        t.matrix[0][0] = pixman_double_to_fixed(m.xx);
        t.matrix[0][1] = pixman_double_to_fixed(m.xy);
        t.matrix[0][2] = pixman_double_to_fixed(m.x0 - 0.5 * (m.xx + m.xy));
        t.matrix[1][0] = pixman_double_to_fixed(m.yx);
        t.matrix[1][1] = pixman_double_to_fixed(m.yy);
        t.matrix[1][2] = pixman_double_to_fixed(m.y0 - 0.5 * (m.yx + m.yy));
        pixman_image_set_transform(src, &t);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSide, kSide);
    }
};

void addPixmanPeer(std::vector<Peer> &peers)
{
    const auto images = std::make_shared<PixmanImages>();
    peers.push_back({"pixman composite SRC, nearest", 1, [] {}, [images](int degrees) { images->step(degrees); }});
}
#endif

}  // namespace

std::vector<Peer> makePeers()
{
    std::vector<Peer> peers;
#ifdef ROTBENCH_HAVE_OPENCV
    addOpencvPeers(peers);
#endif
#ifdef ROTBENCH_HAVE_PIXMAN
    addPixmanPeer(peers);
#endif
    return peers;
}

std::string opencvVersion()
{
#ifdef ROTBENCH_HAVE_OPENCV
    return cv::getVersionString();
#else
    return "";
#endif
}

std::string pixmanVersion()
{
#ifdef ROTBENCH_HAVE_PIXMAN
    return pixman_version_string();
#else
    return "";
#endif
}

PeerCheck checkPeer(const Peer &peer)
{
    peer.select();
    long equal = 0, nearby = 0, total = 0;
    for (int degrees : kCheckAngles) {
        runAlgorithm(1, degrees);
        const std::vector<Pixel> want(rotatedPixels, rotatedPixels + kPixels);
        // A peer that wrote nothing leaves the complement of simple's output: not one pixel equal.
        for (int k = 0; k < kPixels; k++) rotatedPixels[k] = ~want[k];
        peer.step(degrees);
        for (int j = 0; j < kSide; j++)
            for (int i = 0; i < kSide; i++, total++) {
                const Pixel got = rotatedPixels[j * kSide + i];
                if (got == want[j * kSide + i]) {
                    equal++, nearby++;
                    continue;
                }
                bool found = false;
                for (int r = std::max(j - 1, 0); r <= std::min(j + 1, kSide - 1) && !found; r++)
                    for (int c = std::max(i - 1, 0); c <= std::min(i + 1, kSide - 1) && !found; c++)
                        found = want[r * kSide + c] == got;
                nearby += found;
            }
    }
    return {double(equal) / total, double(nearby) / total};
}
