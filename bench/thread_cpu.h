// CPU time of the two sides of an emulated session that share one process: the host (the
// benchmark's own thread and the library's receive threads) and the emulator (every other
// thread of the process).
#ifndef BENCH_THREAD_CPU_H
#define BENCH_THREAD_CPU_H

namespace bench {

struct CpuSplit {
    double host = 0;      // seconds: the calling thread and the threads named "quelt_rx"
    double emulator = 0;  // seconds: the rest of the process, ended threads included
};

// CPU used so far. Call it from the thread that drives the library; no other thread of the
// benchmark may run beside the session while it is measured (it would count as the emulator).
CpuSplit cpu_split();

inline CpuSplit operator-(const CpuSplit& a, const CpuSplit& b) {
    return {a.host - b.host, a.emulator - b.emulator};
}

// CPU seconds the calling thread has used so far.
double thread_cpu_seconds();

}  // namespace bench

#endif
