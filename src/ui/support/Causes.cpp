/*
 * Turns error numbers, path checks and desktop outcomes into Japanese sentences, paired in a Cause
 * with a next step where one fits. RefusalCause tests a path in stages and hands over to
 * MissingCause when its attributes cannot be read. MissingCause words the cases it knows and
 * leaves other errors to ErrnoCause, as OutcomeCause does for a missing file that comes with an
 * error number. Detail joins a Cause into display lines; an empty text there simply drops its
 * line.
 */
#include "ui/support/Causes.h"

#include "platform/desktop/attributes.h"
#include "ui/support/QtText.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace mildas::ui {

namespace {

const QString NextRelink =
    QStringLiteral("ファイルを移動したときは［リンク先を探す］で移動先を探せます。");

} // namespace

QString PathText(const std::string& native) {
    return QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
}

// Joining a list puts line breaks only between the parts present: with no file, the text starts at
// "原因: ", and with nothing at all it is empty.
QString Detail(const QString& file, const Cause& cause) {
    QStringList lines;
    if (!file.isEmpty()) {
        lines << QStringLiteral("ファイル: ") + file;
    }
    if (!cause.text.isEmpty()) {
        lines << QStringLiteral("原因: ") + cause.text;
    }
    if (!cause.next.isEmpty()) {
        lines << QStringLiteral("対処: ") + cause.next;
    }
    return lines.join(QLatin1Char('\n'));
}

// Zero gives an empty text, which Detail leaves out. Errors that mean the same to the user share
// one sentence.
QString ErrnoCause(int error) {
    switch (error) {
    case 0:
        return {};
    case ENOENT:
        return QStringLiteral("ファイルまたはフォルダがありません。");
    case EACCES:
    case EPERM:
        return QStringLiteral("アクセスする権限がありません。");
    case ENOSPC:
        return QStringLiteral("ディスクの空き容量が足りません。");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量の上限（クォータ）に達しています。");
    case EFBIG:
        return QStringLiteral("ファイルの大きさの上限を超えるため書き込めません。");
    case EROFS:
        return QStringLiteral("読み取り専用の場所です。");
    case ENOTDIR:
        return QStringLiteral("パスの途中にフォルダではないファイルがあります。");
    case EISDIR:
        return QStringLiteral("ファイルではなくフォルダです。");
    case ENAMETOOLONG:
        return QStringLiteral("パスが長すぎます。");
    case ELOOP:
        return QStringLiteral("シンボリックリンクが循環しています。");
    case EIO:
        return QStringLiteral("ディスクの読み書きでエラーが起きました。");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("ファイルが使用中です。");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("開いているファイルが多すぎます。");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("装置がありません。");
    default:
        // The number goes in before the system's text, so a "%" in that text is never taken for a
        // marker.
        return QStringLiteral("システムのエラーです（%1: %2）。")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// The order of the tests matters: each message relies on the earlier ones having passed, and the
// first that fails decides the answer.
Cause RefusalCause(const QString& path) {
    const std::optional<std::size_t> bytes = Cp932Length(path);
    if (!bytes) {
        return {QStringLiteral("パスにShift-JISで表せない文字が含まれています。"),
                QStringLiteral(
                    "ファイル名かフォルダ名を、Shift-JISで表せる文字だけに変えてください。")};
    }
    // The path is known to convert by now, so only its length can fail here. With two-byte
    // characters, 127 take 254 bytes and 128 take 256. The 255 in the message is fixed text and
    // must follow MaxPathBytes.
    if (!RecordPath(path)) {
        return {QStringLiteral("パスが255バイトを超えています（%1バイト）。").arg(*bytes),
                QStringLiteral("ファイルを浅いフォルダに移すか、名前を短くしてください。")};
    }
    const std::string native = NativePath(path);
    const std::uint32_t attributes = desktop::FileAttributes(native);
    if (attributes == desktop::InvalidAttributes) {
        return MissingCause(native);
    }
    // Tested before the hidden attribute, so a folder that is also hidden is reported as a folder.
    if ((attributes & desktop::AttrDirectory) != 0) {
        return {QStringLiteral("ファイルではなくフォルダです。"),
                QStringLiteral("フォルダの中のファイルを選んでください。")};
    }
    if ((attributes & desktop::AttrSystem) != 0) {
        return {QStringLiteral(
                    "通常のファイルではありません（デバイス、名前付きパイプ、ソケットなど）。"),
                {}};
    }
    if ((attributes & desktop::AttrHidden) != 0) {
        return {QStringLiteral("名前が「.」で始まる隠しファイルです。"),
                QStringLiteral("登録するには、名前を「.」で始まらないものに変えてください。")};
    }
    return {};
}

Cause MissingCause(const std::optional<std::string>& native) {
    if (!native) {
        return {QStringLiteral("Windowsのパスで、このパソコンでの場所がわかりません。"),
                QStringLiteral("［オプション］の［パスの置き換え］で、このパソコンでの場所を登"
                               "録してください。")};
    }
    // The path is examined afresh, since this needs an error number and not just the fact that the
    // attributes could not be read.
    const desktop::PathState state = desktop::ExaminePath(*native);
    if (state.error == 0) {
        // Something is there, but no file: a folder.
        return {QStringLiteral("ファイルではなくフォルダです。"), {}};
    }
    if (state.error == ENOENT) {
        const std::size_t slash = native->find_last_of('/');
        if (state.folderMissing && slash != std::string::npos) {
            // For "/a/b.txt" the folder shown is "/a". For "/b.txt" the slash is at 0 and substr
            // would give an empty name, hence the explicit "/".
            return {QStringLiteral("フォルダ%1がありません。")
                        .arg(PathText(slash == 0 ? std::string("/") : native->substr(0, slash))),
                    QStringLiteral("フォルダの名前が変わったか、ドライブがつながっていないかを確か"
                                   "めてください。") +
                        NextRelink};
        }
        return {QStringLiteral("ファイルがありません。"), NextRelink};
    }
    // Other errors, such as a denied permission, do not show that the file is gone, so no search
    // for a new place is suggested.
    return {ErrnoCause(state.error), {}};
}

QString OutcomeCause(const desktop::Outcome& outcome, const std::string& contentType) {
    const QString said = QString::fromStdString(outcome.message);
    switch (outcome.result) {
    case desktop::Result::Ok:
        return {};
    case desktop::Result::NoFile:
        // The error number tells more than the general sentence, so it wins when there is one.
        return outcome.error != 0 ? ErrnoCause(outcome.error)
                                  : QStringLiteral("ファイルまたはプログラムが見つかりません。");
    case desktop::Result::NoAssociation:
        if (!contentType.empty()) {
            return QStringLiteral(
                       "この種類のファイル（%1）を開くアプリケーションが登録されていません。")
                .arg(QString::fromStdString(contentType));
        }
        return QStringLiteral("この種類のファイルを開くアプリケーションが登録されていません。");
    case desktop::Result::NoDestination:
        return QStringLiteral("既定のプリンタが設定されていません。");
    case desktop::Result::Refused:
        return said.isEmpty()
                   ? QStringLiteral("印刷システムがこのファイルを受け付けませんでした。")
                   : QStringLiteral("印刷システムがこのファイルを受け付けませんでした（%1）。")
                         .arg(said);
    case desktop::Result::Failed:
        return said.isEmpty() ? QStringLiteral("アプリケーションを起動できませんでした。")
                              : QStringLiteral("アプリケーションを起動できませんでした。アプリケー"
                                               "ションからのメッセージ: %1")
                                    .arg(said);
    }
    // Reached only by a value outside the cases above; the caller gets an empty text.
    return {};
}

} // namespace mildas::ui
