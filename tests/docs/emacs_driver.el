;;; Run after the user's init.el has set up varsmith-lsp: visits the env file
;;; named by VARSMITH_ENV_FILE, waits for the server's diagnostics and writes
;;; the server's root and each diagnostic to the file named by VARSMITH_OUT,
;;; one a line.
(require 'flymake)
(defvar varsmith-patience 120
  "Seconds to wait before calling the server hung; nothing depends on speed.")
(let ((out (getenv "VARSMITH_OUT")) (lines '()))
  (condition-case problem
      (with-current-buffer (find-file (getenv "VARSMITH_ENV_FILE"))
        ;; What the command loop does after each command, where eglot-ensure
        ;; and flymake start their work.
        (run-hooks 'post-command-hook)
        (with-timeout (varsmith-patience (error "no diagnostics came"))
          (while (not (flymake-diagnostics))
            (run-hooks 'post-command-hook)
            (accept-process-output nil 0.05)))
        (push (concat "root: " (project-root (eglot--project (eglot-current-server)))) lines)
        (dolist (d (sort (flymake-diagnostics)
                         (lambda (a b) (< (flymake-diagnostic-beg a) (flymake-diagnostic-beg b)))))
          (let ((beg (flymake-diagnostic-beg d)) (end (flymake-diagnostic-end d)))
            (push (format "%d:%d-%d:%d %s %s"
                          (line-number-at-pos beg) (save-excursion (goto-char beg) (current-column))
                          (line-number-at-pos end) (save-excursion (goto-char end) (current-column))
                          (flymake-diagnostic-type d) (flymake-diagnostic-text d))
                  lines)))
        (with-temp-file out (insert (mapconcat #'identity (nreverse lines) "\n") "\n"))
        (kill-emacs 0))
    (error
     (with-temp-file out (insert (format "error: %S\n" problem)))
     (kill-emacs 1))))
