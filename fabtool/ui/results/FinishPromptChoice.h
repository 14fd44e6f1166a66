#pragma once
// The finish prompt's answer: Restart (button or Enter) or Stop (button or Esc). Both flags are
// cleared on every showing, so a prompt closed any other way answers neither and the main
// form's timer is never started.
namespace fabtool {

class FinishPromptChoice {
public:
    void Shown() { restart_ = stop_ = false; }
    void ChooseRestart() { restart_ = true; stop_ = false; }
    void ChooseStop() { stop_ = true; restart_ = false; }
    // Enter (13) chooses Restart, Esc (27) Stop; true when the key chose something.
    bool KeyDown(int key) {
        if (key == 13) ChooseRestart();
        else if (key == 27) ChooseStop();
        else return false;
        return true;
    }
    bool RestartChosen() const { return restart_; }
    int IsStopChosen() const { return stop_ ? 1 : 0; }

private:
    bool restart_ = false;
    bool stop_ = false;
};

}  // namespace fabtool
