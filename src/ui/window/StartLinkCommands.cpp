// The commands over where the catalogue's files are on this computer: the
// path rules (パスの置き換え), finding a missing entry's file again (リンク先を
// 探す) and the folder's missing entries (リンク切れの確認).

#include "catalogue/links.h"
#include "platform/bounded.h"
#include "platform/profile.h"
#include "ui/dialogs/PathMapDlg.h"
#include "ui/dialogs/Relink.h"
#include "ui/support/Causes.h"
#include "ui/support/MessageBoxes.h"
#include "ui/support/QtText.h"
#include "ui/support/WaitCursor.h"
#include "ui/window/DocListView.h"
#include "ui/window/FolderModel.h"
#include "ui/window/Start.h"

#include <QAction>
#include <QListView>

#include <algorithm>

namespace mildas::ui {

namespace {

using namespace std::chrono_literals;

// How long the window waits for the files of one re-pointing, and for the
// check of a folder's files, before it says their folder does not answer.
constexpr std::chrono::milliseconds RelinkFilesBound = 2s;
constexpr std::chrono::milliseconds LinkCheckBound = 3s;

} // namespace

void TStartUp::ApplyPathMap(const std::vector<PathRule>& rules) {
    PathMaps.Map = PathMap(rules);
    CheckFiles();
}

void TStartUp::KPathMapClick() {
    EditPathMap({});
}

void TStartUp::KPathProposalClick() {
    std::vector<std::string> proposals;
    {
        WaitCursor wait;
        proposals = ProposedPrefixes(CatalogueData, PathMaps.Map);
    }
    EditPathMap(proposals);
}

void TStartUp::EditPathMap(const std::vector<std::string>& proposals) {
    PathMapDlg->SetRules(PathMaps.Map.Rules(), PathMaps.Capacity(), [this](const PathMap& map) {
        WaitCursor wait;
        return CountRuleMatches(CatalogueData, map);
    });
    PathMapDlg->SetProposals(proposals);
    if (PathMapDlg->exec() != QDialog::Accepted) {
        return;
    }
    ApplyPathMap(PathMapDlg->Rules());
    // Kept at once, so a program that ends without closing keeps them too;
    // only the [PathMap] section changes.
    Profile profile = Profile::Load(settingsPath_);
    if (!WritePathMap(profile, PathMaps.Map.Rules())) {
        ErrorBox(
            QStringLiteral("設定ファイルに書き込めません。"),
            Detail(PathText(settingsPath_),
                   {QStringLiteral(
                        "設定ファイルに書ける形ではない置き換えがあるか、置き換えが多すぎます。"),
                    QStringLiteral("置き換えの数を減らすか、パスを短くしてください。")}));
    } else if (const files::Status saved = profile.Save(settingsPath_); !saved) {
        ErrorBox(QStringLiteral("設定ファイルに書き込めません。"),
                 Detail(PathText(settingsPath_),
                        {ErrnoCause(saved.Error()),
                         QStringLiteral("置き換えは終了するときにもう一度書き込まれます。"
                                        "空き容量や書き込みの権限を確かめてください。")}));
    }
    UpdateCommands();
}

void TStartUp::UpdatePathNotice() {
    // More than a few: one or two entries from elsewhere are found with
    // リンク先を探す; a catalogue from another computer wants a rule.
    constexpr int NoticeFrom = 3;
    auto* list = qobject_cast<TDocListView*>(CurrentList);
    const FolderModel* model = CurrentModel();
    if (list == nullptr || model == nullptr) {
        return;
    }
    const int unmapped = pathNoticeClosed_ ? 0 : CountUnmapped(model->folder(), PathMaps.Map);
    if (unmapped < NoticeFrom) {
        list->HideNotice();
        return;
    }
    list->ShowNotice(Fill(QStringLiteral("%d件の文書はWindowsのパスで、このパソコンでの場所が"
                                         "わかりません。パスの置き換えを設定してください。"),
                          unmapped),
                     KPathProposal);
}

void TStartUp::KRelinkClick() {
    const FolderModel* model = CurrentModel();
    std::vector<int> missing;
    for (const int row : SelectedRows()) {
        // A file whose folder does not answer is looked for too.
        if (model != nullptr && !LocalFileExists(*model->Doc(row), false)) {
            missing.push_back(row);
        }
    }
    if (missing.size() == 1) {
        RelinkRow(missing.front());
    } else if (!missing.empty()) {
        // Each in turn; relinking moves no entry, so the rows stay valid.
        int notFound = 0;
        for (const int row : missing) {
            // An entry that moved along with an earlier one is found already.
            if (LocalFileExists(*model->Doc(row), false)) {
                continue;
            }
            const RelinkOutcome outcome = RelinkRow(row, false);
            if (outcome == RelinkOutcome::Declined) {
                break;
            }
            notFound += outcome == RelinkOutcome::NotFound ? 1 : 0;
        }
        if (notFound > 0) {
            InfoBox(Fill(QStringLiteral("%d件の文書のファイルが見つかりませんでした。"), notFound));
        }
    }
    UpdateCommands();
}

TStartUp::RelinkOutcome TStartUp::RelinkRow(int row, bool tellNotFound) {
    FolderModel* model = CurrentModel();
    if (model == nullptr || model->Doc(row) == nullptr) {
        return RelinkOutcome::Declined;
    }
    const TDocInfo doc = *model->Doc(row);
    const std::string stored = doc.PathName.str();
    const RelinkSearchResult found = SearchMovedFile(this, stored, PathMaps.Map);
    // Stopped by 中止 before anything was found: nothing more to say.
    if (found.End == SearchEnd::Cancelled && found.Candidates.empty()) {
        return RelinkOutcome::Declined;
    }
    if (found.Candidates.empty()) {
        if (tellNotFound) {
            InfoBox(Fill(QStringLiteral("%sは見つかりませんでした。"),
                         FromCp932(std::string_view(stored).substr(StoredNameStart(stored)))));
        }
        return RelinkOutcome::NotFound;
    }
    TRelinkDlg dlg(this);
    dlg.SetCandidates(FromCp932(stored), found);
    if (dlg.exec() != QDialog::Accepted || dlg.Selected() < 0) {
        return RelinkOutcome::Declined;
    }
    const std::string picked = found.Candidates[static_cast<std::size_t>(dlg.Selected())].Path;
    const QString pickedText =
        QString::fromUtf8(picked.data(), static_cast<qsizetype>(picked.size()));
    // What re-pointing needs of the files, asked off this thread and before
    // the entry changes (the others are found by its old folder): the entries
    // that moved along, and the files' last-write times.
    struct Files {
        std::vector<SameMoveHit> others;
        std::optional<datetime::DateTime> picked;
        std::vector<std::optional<datetime::DateTime>> othersUpdated;
    };
    const std::optional<Files> files = files::CallWithin<Files>(
        RelinkFilesBound, [folder = model->folder(), row, picked, map = PathMaps.Map] {
            Files f;
            f.others = FindSameMoveInFolder(folder, static_cast<std::size_t>(row), picked, map);
            f.picked = datetime::FileLastWrite(picked);
            for (const SameMoveHit& hit : f.others) {
                f.othersUpdated.push_back(datetime::FileLastWrite(hit.NewPath));
            }
            return f;
        });
    if (!files) {
        ErrorBox(Fill(QStringLiteral("%sのフォルダが応答しません。"), pickedText));
        return RelinkOutcome::Declined;
    }
    if (!files->picked || !model->RepointRow(row, picked, *files->picked, PathMaps.Map)) {
        ErrorBox(Fill(QStringLiteral("%sは登録できません。"), pickedText),
                 Detail(pickedText, RefusalCause(pickedText)));
        return RelinkOutcome::Declined;
    }
    if (!files->others.empty() &&
        ConfirmBox(Fill(QStringLiteral("同じフォルダにあった他の文書%d件も移動先にあります。"
                                       "これらのリンク先も変更しますか？"),
                        static_cast<int>(files->others.size())))) {
        for (std::size_t i = 0; i < files->others.size(); ++i) {
            const SameMoveHit& hit = files->others[i];
            if (files->othersUpdated[i]) {
                model->RepointRow(static_cast<int>(hit.Index), hit.NewPath,
                                  *files->othersUpdated[i], PathMaps.Map);
            }
        }
    }
    SaveToFile(false);
    return RelinkOutcome::Relinked;
}

void TStartUp::KLinkCheckClick() {
    FolderModel* model = CurrentModel();
    if (model == nullptr) {
        return;
    }
    int select = 0;
    // A save that merged another writer's changes leaves other rows, maybe
    // another folder, under the list shown: the command ends there.
    const int generation = CatalogueGeneration();
    auto merged = [&] { return CatalogueGeneration() != generation; };
    for (bool first = true; !merged(); first = false) {
        std::vector<int> rows;
        std::vector<std::pair<QString, QString>> entries;
        {
            WaitCursor wait;
            // Every file at once, off this thread, within one bound.
            std::vector<std::string> stored;
            for (int row = 0; row < model->rowCount(); ++row) {
                stored.push_back(model->Doc(row)->PathName.str());
            }
            const auto missing =
                files::CallWithin<std::vector<bool>>(LinkCheckBound, [stored, map = PathMaps.Map] {
                    std::vector<bool> out;
                    for (const std::string& path : stored) {
                        const auto native = map.Map(path);
                        out.push_back(!native || !NativeFileExists(*native));
                    }
                    return out;
                });
            if (!missing) {
                wait.Release();
                ErrorBox(QStringLiteral("文書のあるフォルダが応答しません。"));
                break;
            }
            for (int row = 0; row < model->rowCount(); ++row) {
                if ((*missing)[static_cast<std::size_t>(row)]) {
                    const TDocInfo* doc = model->Doc(row);
                    rows.push_back(row);
                    entries.emplace_back(FromCp932(doc->DocName.view()),
                                         FromCp932(doc->PathName.view()));
                }
            }
        }
        if (rows.empty()) {
            if (first) {
                InfoBox(QStringLiteral("ファイルが存在しない文書はありません。"));
            }
            break;
        }
        TLinkCheckDlg dlg(this);
        dlg.SetEntries(entries, select);
        const int action = dlg.exec();
        const int picked = dlg.Selected();
        if (action == TLinkCheckDlg::Close) {
            break;
        }
        if (action == TLinkCheckDlg::RelinkAll) {
            int notFound = 0;
            for (const int row : rows) {
                // An entry that moved along with an earlier one is found already.
                if (model->Doc(row) == nullptr || LocalFileExists(*model->Doc(row), false)) {
                    continue;
                }
                const RelinkOutcome outcome = RelinkRow(row, false);
                if (outcome == RelinkOutcome::Declined || merged()) {
                    break;
                }
                notFound += outcome == RelinkOutcome::NotFound ? 1 : 0;
            }
            if (notFound > 0) {
                InfoBox(
                    Fill(QStringLiteral("%d件の文書のファイルが見つかりませんでした。"), notFound));
            }
            continue;
        }
        if (action == TLinkCheckDlg::RemoveAll) {
            if (ConfirmBox(Fill(
                    QStringLiteral("ファイルが存在しない%d件の文書情報を削除してよろしいですか？"),
                    static_cast<int>(rows.size())))) {
                for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
                    model->Remove(*it);
                }
            }
            continue;
        }
        if (picked < 0) {
            continue;
        }
        select = picked;
        const int row = rows[static_cast<std::size_t>(picked)];
        if (action == TLinkCheckDlg::Relink) {
            RelinkRow(row);
        } else if (ConfirmBox(Fill(QStringLiteral("%sの文書情報を削除してよろしいですか？"),
                                   entries[static_cast<std::size_t>(picked)].first))) {
            model->Remove(row);
        }
    }
    if (CurrentList != nullptr && CurrentList->selectionModel() != nullptr) {
        CurrentList->selectionModel()->clear();
    }
    UpdateDocCount();
    UpdateCommands();
}

} // namespace mildas::ui
