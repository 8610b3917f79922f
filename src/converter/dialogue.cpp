/*
 * Leads the user through one conversion: greeting, confirmation, directory, result. RunDialogue
 * asks through ReadAnswer, hands the directory to ConvertCatalogue and turns the outcome into a
 * message and an exit status. Its exits go through finish, so each path leaves a closing line and
 * a changed window title.
 */
#include "converter/dialogue.h"

#include "converter/converter.h"

#include <optional>
#include <string>

namespace milcnv {

namespace {

constexpr std::string_view AbortMessage = "  変換を中止します。";

// One typed line without its line end, exactly as typed; nothing once the
// input has ended.
std::optional<std::string> ReadAnswer(std::istream& in, Console& console, bool inputEchoed) {
    std::string line;
    // A last line without a line end still counts as an answer; getline fails only when there was
    // nothing left to read.
    const bool got = static_cast<bool>(std::getline(in, line));
    if (!inputEchoed) {
        console.Line();
    }
    if (!got) {
        return std::nullopt;
    }
    return line;
}

} // namespace

int RunDialogue(std::istream& in, Console& console, FileOps& ops, std::string_view programPath,
                bool inputEchoed) {
    console.SetTitle(programPath);
    // Returns the status it is given, so a caller can print the message, mark the title "(Inactive
    // ...)" and leave in one statement.
    const auto finish = [&](std::string_view message, int status) {
        console.Line(message);
        std::string inactive = "(Inactive ";
        inactive += programPath;
        inactive += ')';
        console.SetTitle(inactive);
        return status;
    };

    console.Line("ミルダス 文書コンバータ");
    console.Line(std::string(46, ' ') + "(C) ミルダス プロジェクト");
    console.Line();
    console.Line("  本プログラムはミルダス ver 0.2 の文書情報を ver 1.0 の");
    console.Line("  形式に変換します。");
    console.Line();
    console.Line("  旧文書情報は MILDAS.V02 というファイル名で待避され、MILDAS.DAT");
    console.Line("  は上書きされます。");
    console.Line();
    console.Line("  念のため MILDAS.DAT のバックアップを取っておく事をお勧めします。");
    console.Line();
    console.Prompt("  変換を開始してよろしいですか？ (y/[n]) > ");
    const auto answer = ReadAnswer(in, console, inputEchoed);
    // Only a bare "y" or "Y" goes on. An empty line, "yes" or " y" cancels, in keeping with the
    // [n] default in the prompt.
    if (!answer || (*answer != "y" && *answer != "Y")) {
        return finish(AbortMessage, ExitCancelled);
    }
    console.Line();
    console.Prompt("  MILDAS.DAT が存在するディレクトリを指定して下さい > ");
    const auto dir = ReadAnswer(in, console, inputEchoed);
    if (!dir) {
        // The input ended without a line (end of file at the prompt): no
        // directory was named, so nothing is touched.
        return finish(AbortMessage, ExitCancelled);
    }

    switch (ConvertCatalogue(ops, *dir)) {
    case Outcome::Converted:
        return finish("  正常に文書変換が終了しました。", ExitConverted);
    case Outcome::BackupFailed:
        return finish("  エラー:MILDAS.DAT のバックアップに失敗しました。", ExitFailed);
    case Outcome::ConversionFailed:
        // Leaves the switch for the return below it, which reports the failed conversion.
        break;
    }
    return finish("  エラー:文書変換に失敗しました。", ExitFailed);
}

} // namespace milcnv
