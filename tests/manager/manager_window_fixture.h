// What the library window tests share: a fresh profile whose library lives in
// lib/, the C locale, Berlin time, the desktop fakes and the window itself.
#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "core/ini_file.h"
#include "manager/file_pane.h"
#include "manager/tfrm_manager.h"
#include "manager_fakes.h"
#include "support/controls.h"
#include "support/temp_profile.h"

namespace fm::test {

class ManagerWindowFixture {
  protected:
    std::unique_ptr<TempProfile> profile_;
    ScriptedPrompter prompter_;
    RecordingShell shell_;
    StillClock clock_;
    std::unique_ptr<LibrarySession> session_;
    // Handed to each window create() makes.
    ManagerDialogs dialogs_;
    std::unique_ptr<TfrmManager> window_;

    // The part of every test's init() the two suites share; the clock is set
    // by each suite after this, once the time zone is in place.
    void startFresh() {
        profile_ = std::make_unique<TempProfile>();
        std::setlocale(LC_ALL, "C");
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        prompter_ = {};
        settings().writeString("Main", "DefaultRoot", lib());
        settings().writeString("Management", "DefaultRoot", lib());
        session_ = std::make_unique<LibrarySession>();
        dialogs_ = {};
    }

    std::string lib() const { return profile_->path("lib/"); }
    IniFile settings() const { return IniFile(profile_->path("dlmain.ini")); }
    static void touch(const std::string& path, const std::string& text = "x") {
        std::ofstream(path) << text;
    }
    TfrmManager* create() {
        window_ = std::make_unique<TfrmManager>(*session_, prompter_, shell_, clock_);
        window_->setDialogs(dialogs_);
        window_->FormCreate();
        waitLoaded();
        return window_.get();
    }
    void waitLoaded() {
        QTRY_VERIFY_WITH_TIMEOUT(!window_->filePane()->isLoading(), 10000);
        QCoreApplication::processEvents();
    }
    template <class T>
    T* child(const char* name) const {
        return test::control<T>(window_.get(), name);
    }
    QString caption() const { return child<QLabel>("pnlCategory")->text(); }
    void select(const QStringList& names) {
        window_->filePane()->selectNames(names);
        QCoreApplication::processEvents();
    }
};

}  // namespace fm::test
