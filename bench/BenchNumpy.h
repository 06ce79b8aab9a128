#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"

// numpy's real-FFT chain, the peer the local spectra are measured against: Debian's python3 with
// python3-numpy, started once and kept running, fed commands over a pipe. On one second of 24-bit
// little-endian samples it runs what the local spectrum processor does: unpacking, DC removal, the symmetric
// Hann window, real FFTs of n points at half overlap, powers, their mean over `accum` frames and dB. The
// peer times itself (its process CPU time), so that starting Python and the pipe are not counted. Its
// allocator keeps freed memory, so a pass reuses the pages of the one before.
class KvlNumpyPeer
{
public:
    explicit KvlNumpyPeer(const std::vector<uint8_t> &bytes)
    {
        m_samples = (kvlBenchDir() / "numpy-peer-samples.raw").string();
        std::ofstream(m_samples, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        int toPeer[2], fromPeer[2];
        if (::pipe(toPeer) != 0 || ::pipe(fromPeer) != 0) {
            m_error = "no pipe to python3";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toPeer[0], 0);
            ::dup2(fromPeer[1], 1);
            ::close(toPeer[1]);
            ::close(fromPeer[0]);
            // The chain's arrays (4 to 8 MB each) would each be mapped fresh from the kernel and given back
            // at once, their pages faulted in again on every pass: most of the peer's time went to that.
            // Kept in the heap once freed, the next pass takes the same memory again, as a peer that runs
            // for hours settles to.
            ::setenv("MALLOC_MMAP_THRESHOLD_", "33554432", 1);
            ::setenv("MALLOC_TRIM_THRESHOLD_", "1073741824", 1);
            ::execl("/usr/bin/python3", "python3", "-c", kScript, m_samples.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        m_to = ::fdopen(toPeer[1], "w");
        m_from = ::fdopen(fromPeer[0], "r");
        if (!m_to || !m_from || readLine() != "ready")
            m_error = "python3 with numpy did not start (python3-numpy installed?)";
    }
    ~KvlNumpyPeer()
    {
        if (m_to)
            std::fclose(m_to);
        if (m_from)
            std::fclose(m_from);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        std::remove(m_samples.c_str());
    }
    KvlNumpyPeer(const KvlNumpyPeer &) = delete;
    KvlNumpyPeer &operator=(const KvlNumpyPeer &) = delete;

    bool isRunning() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }

    // CPU seconds of one pass of the chain; negative when the peer failed.
    double timePass(uint32_t n, uint32_t accum)
    {
        if (!command("time", n, accum))
            return -1;
        try {
            return std::stod(readLine());
        } catch (...) {
            m_error = "numpy peer gave no time";
            return -1;
        }
    }

    // The pass's spectra, 10·log10 of the mean power in counts², n/2 + 1 bins each; empty when it failed.
    std::vector<std::vector<double>> spectra(uint32_t n, uint32_t accum)
    {
        std::vector<std::vector<double>> out;
        if (!command("spectra", n, accum))
            return out;
        const std::size_t count = std::size_t(std::atol(readLine().c_str()));
        for (std::size_t s = 0; s < count; ++s) {
            std::vector<double> bins(n / 2 + 1);
            if (std::fread(bins.data(), sizeof(double), bins.size(), m_from) != bins.size()) {
                m_error = "numpy peer's spectra cut short";
                return {};
            }
            out.push_back(std::move(bins));
        }
        return out;
    }

private:
    static constexpr const char *kScript = R"PY(
import sys, time
import numpy as np
raw = np.fromfile(sys.argv[1], dtype=np.uint8)
def chain(n, accum):
    b = raw.reshape(-1, 3).astype(np.int32)
    x = (((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8) >> 8).astype(np.float64)
    frames = np.lib.stride_tricks.sliding_window_view(x, n)[:: n // 2]
    frames = (frames - frames.mean(axis=1, keepdims=True)) * np.hanning(n)
    s = np.fft.rfft(frames, axis=1)
    p = s.real * s.real + s.imag * s.imag
    m = len(p) // accum * accum
    return 10 * np.log10(p[:m].reshape(-1, accum, n // 2 + 1).mean(axis=1))
print("ready", flush=True)
for line in sys.stdin:
    cmd, n, accum = line.split()
    if cmd == "time":
        t = time.process_time()
        chain(int(n), int(accum))
        print(repr(time.process_time() - t), flush=True)
    else:
        s = chain(int(n), int(accum))
        print(s.shape[0], flush=True)
        sys.stdout.buffer.write(s.astype("<f8").tobytes())
        sys.stdout.flush()
)PY";

    bool command(const char *what, uint32_t n, uint32_t accum)
    {
        if (!isRunning())
            return false;
        std::fprintf(m_to, "%s %u %u\n", what, n, accum);
        if (std::fflush(m_to) != 0) {
            m_error = "numpy peer gone";
            return false;
        }
        return true;
    }
    std::string readLine()
    {
        char line[256];
        if (!m_from || !std::fgets(line, sizeof line, m_from))
            return {};
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }

    std::string m_samples;
    std::string m_error;
    pid_t m_pid = -1;
    FILE *m_to = nullptr;
    FILE *m_from = nullptr;
};
