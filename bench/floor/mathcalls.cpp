// Definitions of exp and log that take the place of the C library's for this program (the
// core's calls bind to them at link time). No standard math header here: these are the
// C functions themselves.
#include "floor/mathcalls.h"

#include <dlfcn.h>

#include <cstdlib>

namespace orvane::bench {
namespace {

using TMathFunction = double (*)(double);

std::vector<TMathCall>* Calls = nullptr;

TMathFunction Next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f == nullptr) std::abort();
    return reinterpret_cast<TMathFunction>(f);
}

TMathFunction NextExp() {
    static const TMathFunction f = Next("exp");
    return f;
}

TMathFunction NextLog() {
    static const TMathFunction f = Next("log");
    return f;
}

} // namespace

void RecordMathCalls(std::vector<TMathCall>* calls) {
    Calls = calls;
}

double LibraryExp(double x) {
    return NextExp()(x);
}

double LibraryLog(double x) {
    return NextLog()(x);
}

} // namespace orvane::bench

extern "C" double exp(double x) {
    if (orvane::bench::Calls != nullptr) orvane::bench::Calls->push_back({false, x});
    return orvane::bench::NextExp()(x);
}

extern "C" double log(double x) {
    if (orvane::bench::Calls != nullptr) orvane::bench::Calls->push_back({true, x});
    return orvane::bench::NextLog()(x);
}
