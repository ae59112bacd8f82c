// The peer module: each library found at configure time turns the source as the engine does.
#include "cli/bench/peers/peers.h"
#include "peer_interface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#ifdef ROTBENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef ROTBENCH_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef ROTBENCH_HAVE_HALIDE
#include <Halide.h>
#endif

namespace {

PeerHost gHost;   // set by makePeers, before any peer runs

// The engine's mapping of output (column i, row j) to source (x, y), with the source pixel at
// column trunc(x), row trunc(y) (row 0 is the first row in memory):
//   x = xx*i + xy*j + x0,  y = yx*i + yy*j + y0.
// The peers floor instead, so they differ only where a coordinate lies in (-1, 0): there the
// engine repeats the edge pixel and a peer writes the 0 border.
struct Affine {
    double xx, xy, x0, yx, yy, y0;
};

Row peerRow(const char *name, int threads)
{
    return {RowKind::Peer, -1, name, std::nullopt, threads, {}, {}};
}

Affine sourceMap(int degrees)
{
    const double theta = gHost.radians(degrees), s = std::sin(theta), c = std::cos(theta);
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
    const cv::Mat src(kSide, kSide, CV_8UC4, gHost.source);
    cv::Mat dst(kSide, kSide, CV_8UC4, gHost.output);
    cv::warpAffine(src, dst, map, dst.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
}

int opencvThreads = 0;   // the count set last; 0 before the first

void addOpencvPeers(std::vector<Subject> &peers, const std::vector<int> &threadCounts)
{
    for (int threads : threadCounts) {
        const auto select = [threads] {
            // setNumThreads rebuilds OpenCV's pool (a TBB arena here), so only on a change; the
            // step after it brings the new pool's workers in.
            if (threads == opencvThreads) return;
            cv::setNumThreads(threads);
            opencvThreads = threads;
            opencvStep(1);
        };
        peers.push_back({peerRow("OpenCV warpAffine, nearest", threads), select, opencvStep});
    }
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
        src = pixman_image_create_bits(PIXMAN_a8b8g8r8, kSide, kSide, gHost.source, kSide * sizeof(Pixel));
        dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, kSide, kSide, gHost.output, kSide * sizeof(Pixel));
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

void addPixmanPeer(std::vector<Subject> &peers)
{
    const auto images = std::make_shared<PixmanImages>();
    peers.push_back({peerRow("pixman composite SRC, nearest", 1), [] {}, [images](int degrees) { images->step(degrees); }});
}
#endif

#ifdef ROTBENCH_HAVE_HALIDE
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Halide evaluates the engine's map afresh at every output pixel, in single precision, and
// floors; a source point outside the picture gives the 0 border. One pipeline, compiled once,
// serves every thread count: Halide's pool is one per process.
class HalideRotation {
public:
    static constexpr const char *kName = "Halide nearest, 8x16 tiles, vectorize 8, parallel 16-row strips";

    HalideRotation() : source_(gHost.source, kSide, kSide), output_(gHost.output, kSide, kSide)
    {
        Halide::Var i("i"), j("j"), ti("ti"), tj("tj"), ii("ii"), jj("jj");
        const Halide::Expr x = Halide::cast<int>(Halide::floor(xx_ * i + xy_ * j + x0_));
        const Halide::Expr y = Halide::cast<int>(Halide::floor(yx_ * i + yy_ * j + y0_));
        // The clamps only tell Halide's bounds inference that every read lies in the source.
        rotation_(i, j) = Halide::select(x >= 0 && x < kSide && y >= 0 && y < kSide,
                                         source_(Halide::clamp(x, 0, kSide - 1), Halide::clamp(y, 0, kSide - 1)),
                                         Halide::cast<Pixel>(0));
        // One vector wide and 16 rows down, a tile's reads stay in a few cache lines at any angle,
        // where a whole output row at a steep angle crosses a thousand source rows; the 64 strips
        // of 16 rows keep every thread busy to the end of a step.
        rotation_.tile(i, j, ti, tj, ii, jj, 8, 16).vectorize(ii, 8).parallel(tj);

        // A pipeline this small lowers well within the calling thread's stack; Halide's side stack
        // (swapcontext) would only cloud what the address sanitizer sees.
        Halide::set_compiler_stack_size(0);
        const auto start = std::chrono::steady_clock::now();
        const Halide::Target target = Halide::get_jit_target_from_environment();
        rotation_.compile_jit(target);
        step(1);   // the runtime, thread pool included, is linked in at the first run
        compileMs = msSince(start);
        targetName = target.to_string();

        // The pool's size is fixed when it starts; these runtime calls stop it and set the size
        // the next run starts it with.
        for (const Halide::Internal::JITModule &module : Halide::Internal::JITSharedRuntime::get(nullptr, target, false)) {
            if (void *f = module.find_symbol_by_name("halide_set_num_threads").address)
                setNumThreads_ = reinterpret_cast<int (*)(int)>(f);
            if (void *f = module.find_symbol_by_name("halide_shutdown_thread_pool").address)
                shutdownPool_ = reinterpret_cast<void (*)()>(f);
        }
        if (!setNumThreads_ || !shutdownPool_)
            throw std::runtime_error("Halide's runtime has no halide_set_num_threads or halide_shutdown_thread_pool");
    }

    void step(int degrees)
    {
        const Affine m = sourceMap(degrees);
        xx_.set(float(m.xx)), xy_.set(float(m.xy)), x0_.set(float(m.x0));
        yx_.set(float(m.yx)), yy_.set(float(m.yy)), y0_.set(float(m.y0));
        rotation_.realize(output_);
    }

    // A pool of the old size would keep its workers: halide_set_num_threads alone does not stop
    // the ones already started, so a one-thread row would still run on all of them.
    void setThreads(int threads)
    {
        if (threads == threads_) return;
        shutdownPool_();
        setNumThreads_(threads);
        threads_ = threads;
        step(1);
    }

    double compileMs = 0;
    std::string targetName;

private:
    Halide::Param<float> xx_{"xx"}, xy_{"xy"}, x0_{"x0"}, yx_{"yx"}, yy_{"yy"}, y0_{"y0"};
    Halide::Buffer<Pixel> source_, output_;
    Halide::Func rotation_{"rotation"};
    int (*setNumThreads_)(int) = nullptr;
    void (*shutdownPool_)() = nullptr;
    int threads_ = 0;   // the size set last; 0 before the first
};

void addHalidePeers(std::vector<Subject> &peers, const std::vector<int> &threadCounts)
{
    std::shared_ptr<HalideRotation> halide;
    try {
        halide = std::make_shared<HalideRotation>();
    } catch (const std::exception &e) {
        // Halide's own message runs over several lines (a bad HL_JIT_TARGET lists every target).
        const std::string why = e.what();
        std::fprintf(stderr, "rotbench-cli bench: Halide left out: %s\n", why.substr(0, why.find('\n')).c_str());
        return;
    }
    char note[256];
    std::snprintf(note, sizeof note, "Halide %s: pipeline JIT-compiled for %s in %.0f ms, once, before any timing",
                  ROTBENCH_HALIDE_VERSION, halide->targetName.c_str(), halide->compileMs);
    const size_t first = peers.size();
    for (int threads : threadCounts)
        peers.push_back({peerRow(HalideRotation::kName, threads), [halide, threads] { halide->setThreads(threads); },
                         [halide](int degrees) { halide->step(degrees); }});
    // One compile serves every Halide row: it is the first one's preparation.
    peers[first].prepareMs = halide->compileMs;
    peers[first].note = note;
}
#endif

std::vector<Subject> makePeers(const PeerHost &host, const std::vector<int> &threadCounts)
{
    gHost = host;
    std::vector<int> counts;
    for (int threads : threadCounts)
        if (std::find(counts.begin(), counts.end(), threads) == counts.end()) counts.push_back(threads);
    std::vector<Subject> peers;
#ifdef ROTBENCH_HAVE_OPENCV
    addOpencvPeers(peers, counts);
#endif
#ifdef ROTBENCH_HAVE_HALIDE
    addHalidePeers(peers, counts);
#endif
#ifdef ROTBENCH_HAVE_PIXMAN
    addPixmanPeer(peers);
#endif
    return peers;
}

}  // namespace

extern "C" const char rotbench_peer_module_build[] = ROTBENCH_PEER_MODULE_BUILD;

extern "C" const PeerModule *rotbench_peer_module()
{
    static const PeerModule module = {makePeers};
    return &module;
}
