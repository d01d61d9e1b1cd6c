// Build step: compresses the built-in font files with Brotli (large window)
// and writes an assembler file that includes the compressed bytes and a C++
// file with the table of records {data, stored size, full size}, in the order
// the files are given (the record ids).
//
// embed_fonts <table.cpp> <data.S> <blob folder> <quality> <font files...>

#include <brotli/encode.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Packs each font into its own blob and leaves it to the assembler and linker to put the bytes
// into the program. main reads the whole input set first, lets worker threads run compress over
// it, and after joining them writes blobs, assembler text and table on its own. One index ties
// everything together: font i is inputs[i], outputs[i], failed[i], the blob "font<i>.bin", the
// symbol kivoEmbeddedFont<i> and record i. Reordering the font arguments therefore renumbers the
// records.
bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
}

bool writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    return bool(out);
}

// Stores the bytes as they are when compression does not make them smaller.
bool compress(const std::string& input, int quality, std::string& output)
{
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state)
        return false;
    // Parameters have to be set before the first compress call; the encoder refuses changes after
    // that. A stream made in large-window mode needs a decoder with its large-window option on.
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, uint32_t(quality));
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LARGE_WINDOW, 1);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, 24);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_SIZE_HINT, uint32_t(input.size()));
    output.clear();
    size_t availableIn = input.size();
    const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(input.data());
    bool ok = true;
    // All input is offered at once with FINISH, and the encoder advances nextIn and availableIn
    // itself. Each pass only drains up to 64 KiB of output, so the loop goes on until the encoder
    // reports the end of the stream, not until the input is used up.
    while (true) {
        uint8_t buffer[65536];
        size_t availableOut = sizeof buffer;
        uint8_t* nextOut = buffer;
        if (!BrotliEncoderCompressStream(
                state, BROTLI_OPERATION_FINISH, &availableIn, &nextIn, &availableOut, &nextOut, nullptr)) {
            ok = false;
            break;
        }
        output.append(reinterpret_cast<const char*>(buffer), sizeof buffer - availableOut);
        if (BrotliEncoderIsFinished(state))
            break;
    }
    BrotliEncoderDestroyInstance(state);
    // Equal sizes count as no gain, so a stored size below the full size means Brotli and equal
    // sizes mean raw bytes. For 1000 bytes of input, a 999-byte result is kept and a 1000-byte one
    // is replaced by the input. The record carries no other flag for this.
    if (ok && output.size() >= input.size())
        output = input;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: embed_fonts <table.cpp> <data.S> <blob folder> <quality> <font files...>\n");
        return 2;
    }
    const std::string tablePath = argv[1];
    const std::string dataPath = argv[2];
    const std::string blobFolder = argv[3];
    const int quality = std::stoi(argv[4]);
    std::vector<std::string> files(argv + 5, argv + argc);
    const size_t n = files.size();

    std::vector<std::string> inputs(n), outputs(n);
    // int rather than bool: vector<bool> packs its elements into shared words, and workers writing
    // neighbouring flags would race.
    std::vector<int> failed(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // The upper bound keeps the 32-bit size hint in compress exact. Empty files are refused
        // with the same message as unreadable ones.
        if (!readFile(files[i], inputs[i]) || inputs[i].empty() || inputs[i].size() > 0x7fffffffu) {
            std::fprintf(stderr, "embed_fonts: cannot read %s\n", files[i].c_str());
            return 1;
        }
    }
    // Three workers: the step runs once per tree, next to the compiler jobs.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            // The atomic counter gives each index to one worker, so no lock is needed around the
            // result vectors. Every worker stops at its first index past the end; with 5 fonts the
            // counter finishes at 8.
            for (size_t i = next++; i < n; i = next++)
                failed[i] = !compress(inputs[i], quality, outputs[i]);
        });
    // Joining comes before the results are read and before the error returns below, since
    // destroying a running std::thread ends the process.
    for (std::thread& worker : workers)
        worker.join();

    std::ostringstream table, data;
    data << "// Written by tools/embed_fonts.cpp.\n";
    data << "    .section .rodata.kivo_embedded_fonts,\"a\"\n";
    table << "// Written by tools/embed_fonts.cpp from the built-in font files.\n"
          << "#include \"core/text/platform/embedded_fonts.h\"\n\n"
          << "extern \"C\" {\n";
    size_t stored = 0, full = 0;
    for (size_t i = 0; i < n; ++i) {
        if (failed[i]) {
            std::fprintf(stderr, "embed_fonts: cannot compress %s\n", files[i].c_str());
            return 1;
        }
        const std::string blob = blobFolder + "/font" + std::to_string(i) + ".bin";
        if (!writeFile(blob, outputs[i])) {
            std::fprintf(stderr, "embed_fonts: cannot write %s\n", blob.c_str());
            return 1;
        }
        // The .incbin path is written just as the blob folder was given, so a relative folder must
        // resolve from where the assembler runs.
        data << "    .balign 16\n    .globl kivoEmbeddedFont" << i << "\n    .type kivoEmbeddedFont" << i
             << ", @object\nkivoEmbeddedFont" << i << ":\n    .incbin \"" << blob << "\"\n    .size kivoEmbeddedFont"
             << i << ", " << outputs[i].size() << "\n";
        table << "extern const unsigned char kivoEmbeddedFont" << i << "[];\n";
        stored += outputs[i].size();
        full += inputs[i].size();
    }
    // Tells the linker that this object needs no executable stack; hand-written assembler does not
    // get this note by itself.
    data << "    .section .note.GNU-stack,\"\",@progbits\n";
    table << "}\n\nconst EmbeddedFonts::Record EmbeddedFonts::records[] = {\n";
    for (size_t i = 0; i < n; ++i)
        table << "    {kivoEmbeddedFont" << i << ", " << outputs[i].size() << "u, " << inputs[i].size() << "u},\n";
    table << "};\n\nconst int EmbeddedFonts::count = " << n << ";\n";
    if (!writeFile(dataPath, data.str()) || !writeFile(tablePath, table.str())) {
        std::fprintf(stderr, "embed_fonts: cannot write the outputs\n");
        return 1;
    }
    std::printf("embed_fonts: %zu files, %zu bytes stored for %zu\n", n, stored, full);
    return 0;
}
