// The application object: owns the toolkit's application for the run.
#pragma once

#include <QApplication>
#include <memory>

class CWnd;

class CWinApp {
public:
    // argc must outlive the application object (the toolkit keeps a reference).
    CWinApp(int& argc, char** argv);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    // The program's start-up; false ends the application.
    virtual bool InitInstance();

    CWnd* m_pMainWnd = nullptr;

private:
    std::unique_ptr<QApplication> m_application;
};
