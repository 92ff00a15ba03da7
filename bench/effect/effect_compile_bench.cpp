// The font effect's compile as the client meets it: D3DX10CreateEffectFromFileW of
// ../Ombrix/shader006.fx on the device of a shown window, with the shader compiler's helper started
// at process entry, as the client's entry starts it. Beside it, as the reference, the same effect
// compiled with its shaders in this process (no isolation, no GL program). Then effect files of
// 256 KB and 1 MB, padded with comments or with functions (1 MB is the largest accepted: the time
// grows no faster than the size), and of 10, 30 and 100 MB, refused before they are read.
// Each figure is one compile; min / median / max over the repetitions.
#include "text/bench_window.h"

#include "RenderDevice.h"

#include "d3dx10_effect_compiler.h"

#include <d3dx10.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int repetitions = 15;

std::string ReadFontEffect()
{
    std::ifstream file("../Ombrix/shader006.fx", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The font effect followed by comment lines, or by functions that no pass uses, up to `bytes`.
std::string PaddedEffect(std::size_t bytes, bool functions)
{
    std::string text = ReadFontEffect();
    text.reserve(bytes + 80);
    for (int n = 0;; ++n)
    {
        const std::string line =
            functions ? "float4 padding" + std::to_string(n) + "(float4 p) { return p * " +
                            std::to_string(n) + "; }\n"
                      : std::string("// padding of a large effect file, one line of many alike\n");
        if (text.size() + line.size() > bytes)
        {
            return text;
        }
        text += line;
    }
}

class Device
{
  public:
    Device()
    {
        window = CreateBenchWindow();
        ready = window != nullptr &&
                renderDevice.Create(benchWidth, benchHeight, false, window, false, 1000.0f, 0.1f);
    }

    ~Device()
    {
        renderDevice.Destroy();
        if (window != nullptr)
        {
            DestroyWindow(window);
        }
    }

    bool ready = false;
    RenderDevice renderDevice;

  private:
    HWND window = nullptr;
};

Device* device = nullptr;

void Measure(benchmark::State& state, const std::wstring& path, bool expectSuccess)
{
    if (device == nullptr || !device->ready)
    {
        state.SkipWithError("no render device");
        return;
    }
    for (auto _ : state)
    {
        ID3D10Effect* effect = nullptr;
        ID3D10Blob* errors = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const HRESULT result = D3DX10CreateEffectFromFileW(
            path.c_str(), nullptr, nullptr, "fx_4_0", D3D10_SHADER_ENABLE_STRICTNESS, 0,
            device->renderDevice.DeviceHandle(), nullptr, nullptr, &effect, &errors, nullptr);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (effect != nullptr)
        {
            effect->Release();
        }
        if (errors != nullptr)
        {
            errors->Release();
        }
        if (SUCCEEDED(result) != expectSuccess)
        {
            state.SkipWithError(expectSuccess ? "the effect did not compile"
                                              : "the large file was not refused");
            return;
        }
    }
}

void InProcess(benchmark::State& state)
{
    const std::string source = ReadFontEffect();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const standin::EffectCompileResult result = standin::CompileEffect(
            source, "../Ombrix/shader006.fx", standin::ShaderIsolation::InProcess);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (!result.succeeded)
        {
            state.SkipWithError("the effect did not compile");
            return;
        }
    }
}

std::string WriteFile(const std::string& name, const std::string& text)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void Register(std::vector<std::string>& files)
{
    const auto timed = [](benchmark::internal::Benchmark* b)
    {
        b->UseManualTime()
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ComputeStatistics("min", [](const std::vector<double>& v)
                                { return *std::min_element(v.begin(), v.end()); })
            ->ComputeStatistics("max", [](const std::vector<double>& v)
                                { return *std::max_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    };
    timed(benchmark::RegisterBenchmark("EffectCompile/InProcessReference", InProcess));
    timed(benchmark::RegisterBenchmark("EffectCompile/FromFileInTheClient",
                                       [](benchmark::State& state)
                                       { Measure(state, L"../Ombrix/shader006.fx", true); }));
    const struct
    {
        const char* name;
        std::size_t bytes;
        bool functions;
        bool accepted;
    } sizes[] = {
        {"256KB", 256 * 1024, false, true},           {"1MB", 1024 * 1024, false, true},
        {"256KBOfFunctions", 256 * 1024, true, true}, {"1MBOfFunctions", 1024 * 1024, true, true},
        {"10MB", 10 * 1024 * 1024, false, false},     {"30MB", 30 * 1024 * 1024, false, false},
        {"100MB", 100 * 1024 * 1024, false, false},
    };
    for (const auto& size : sizes)
    {
        const std::string path =
            WriteFile("ombrix-effect-bench-" + std::to_string(getpid()) + "-" + size.name + ".fx",
                      PaddedEffect(size.bytes, size.functions));
        files.push_back(path);
        const std::wstring wide(path.begin(), path.end());
        const bool accepted = size.accepted;
        timed(benchmark::RegisterBenchmark(
            (std::string("EffectCompile/FileOf") + size.name).c_str(),
            [wide, accepted](benchmark::State& state) { Measure(state, wide, accepted); }));
    }
}
} // namespace

int main(int argc, char** argv)
{
    // As the client's process entry does, before any window or thread exists.
    standin::StartShaderCompiler();
    if (!EnterRunTree())
    {
        return 1;
    }
    std::vector<std::string> files;
    Register(files);
    benchmark::Initialize(&argc, argv);
    Device shown;
    device = &shown;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& file : files)
    {
        std::remove(file.c_str());
    }
    return 0;
}
