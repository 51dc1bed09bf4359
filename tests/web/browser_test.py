#!/usr/bin/python3
"""A worker's page in a real browser (Debian chromium through chromedriver).

Makes a database of its own with the demo shop, switches it to personal logins, gives one worker a
login, starts tabel-web on a free port and goes through the page as the worker would on his phone.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from datetime import date

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None
ADMIN = {"PGPASSWORD": "wpvmzkd", "PGHOST": "127.0.0.1"}


def psql(database, sql, user="sys"):
    env = dict(os.environ, **ADMIN)
    return subprocess.run(["psql", "-qAtX", "-v", "ON_ERROR_STOP=1", "-U", user, "-d", database, "-c", sql],
                          env=env, check=True, capture_output=True, text=True).stdout.strip()


def tabel(*arguments, stdin=""):
    env = dict(os.environ, **ADMIN, QT_QPA_PLATFORM="offscreen")
    return subprocess.run([ARGS.tabel, *arguments], env=env, input=stdin, capture_output=True, text=True,
                          timeout=300)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def month_start(back):
    today = date.today()
    m = today.year * 12 + today.month - 1 - back
    return date(m // 12, m % 12 + 1, 1)


class WorkerPageInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tabel_browser_")
        os.chmod(cls.tmp, 0o755)
        cls.db = "tabel_browser_%d" % os.getpid()
        cls.login = cls.db + "_w"
        env = dict(os.environ, **ADMIN)
        subprocess.run(["psql", "-qX", "-U", "sys", "-d", "postgres", "-c", 'drop database if exists "%s"' % cls.db,
                        "-c", 'create database "%s"' % cls.db], env=env, check=True, capture_output=True)
        for script, variables in (("schema.sql", []), ("demo.sql", ["-v", "workers=12", "-v", "days=70"])):
            subprocess.run(["psql", "-qX", "-v", "ON_ERROR_STOP=1", "-U", "sys", "-d", cls.db, *variables, "-f",
                            os.path.join(ARGS.source, "sql", script)], env=env, check=True, capture_output=True)
        last = month_start(1)
        rows = psql(cls.db, "select w_id from accounts_dep.smena where data >= '%s' and data < '%s' group by w_id "
                            "order by count(*) desc limit 2" % (last, month_start(0))).split()
        cls.worker, cls.other = int(rows[0]), int(rows[1])
        secured = tabel(cls.db, "127.0.0.1", "--secure-access", "--admin-user", "tabel_admin", stdin="да\n")
        assert secured.returncode == 0, secured.stdout + secured.stderr
        added = tabel(cls.db, "127.0.0.1", "--add-user", cls.login, "--role", "worker", "--worker", str(cls.worker),
                      "--admin-user", "tabel_admin")
        assert added.returncode == 0, added.stdout + added.stderr
        cls.first_password = re.search(r"Первый пароль: (\S+)", added.stdout).group(1)

        cls.port = free_port()
        conf = os.path.join(cls.tmp, "tabel.conf")
        with open(conf, "w") as f:
            f.write("[web]\nport = %d\n" % cls.port)
        web_env = dict(os.environ, TABEL_SYSTEM_CONFIG=conf, HOME=cls.tmp)
        cls.log = open(os.path.join(cls.tmp, "web.log"), "w")
        cls.web = subprocess.Popen([ARGS.web, cls.db, "127.0.0.1"], env=web_env, stdout=cls.log, stderr=cls.log)
        for _ in range(300):
            try:
                socket.create_connection(("127.0.0.1", cls.port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.1)
        cls.base = "http://127.0.0.1:%d" % cls.port

        cls.downloads = os.path.join(cls.tmp, "downloads")
        os.makedirs(cls.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--window-size=360,800", "--lang=ru"):
            options.add_argument(a)
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        options.add_experimental_option("mobileEmulation", {"deviceMetrics": {"width": 360, "height": 800,
                                                                              "pixelRatio": 2.0}})
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.browser.set_page_load_timeout(60)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.web.terminate()
        cls.web.wait(10)
        cls.log.close()
        env = dict(os.environ, **ADMIN)
        # The database, then the server's roles named after it: the worker's login and the groups.
        roles = [cls.login] + ["tabel_%s_%s" % (cls.db, r) for r in ("reports", "entry", "acceptance", "full",
                                                                     "worker", "owner")]
        subprocess.run(["psql", "-qX", "-U", "tabel_admin", "-d", "postgres", "-c", 'drop database "%s"' % cls.db]
                       + [a for r in roles for a in ("-c", 'drop role if exists "%s"' % r)],
                       env=env, capture_output=True)
        keep = os.environ.get("TABEL_KEEP_SCREENSHOTS")
        if keep:
            for name in os.listdir(cls.tmp):
                if name.endswith(".png"):
                    shutil.copy(os.path.join(cls.tmp, name), keep)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def see(self, text):
        """Waits for the text on the page that a click or a form brings."""
        try:
            WebDriverWait(self.browser, 20).until(lambda d: text in d.page_source)
        except Exception:
            self.fail("%r not on the page: %s" % (text, self.browser.page_source[:3000]))

    def log_in(self, login, password):
        b = self.browser
        b.get(self.base + "/")
        b.find_element(By.NAME, "login").send_keys(login)
        b.find_element(By.NAME, "password").send_keys(password)
        b.find_element(By.CSS_SELECTOR, "button[type=submit]").click()

    def statement_total(self, month):
        """The pay statement's total as the administrator prints it from the command line."""
        pdf = os.path.join(self.tmp, "statement-%s.pdf" % month)
        nxt = date(month.year + month.month // 12, month.month % 12 + 1, 1)
        made = tabel(self.db, "127.0.0.1", "--report", "pay-statements", "--from", month.strftime("%d.%m.%Y"),
                     "--to", nxt.strftime("%d.%m.%Y"), "--worker", str(self.worker), "--pdf", pdf,
                     "--user", "tabel_admin")
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        return self.pdf_total(pdf)

    @staticmethod
    def pdf_total(path):
        text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True).stdout
        return re.search(r"Итого к начислению: ([\d  ]+,\d\d)", text).group(1).replace("\u00a0", " ")

    def test_1_the_workers_month(self):
        b = self.browser
        self.log_in(self.login, self.first_password)
        # The first password is the foreman's: a new one first.
        self.see("Смена пароля")
        b.find_element(By.NAME, "password").send_keys("moj-parol-77")
        b.find_element(By.NAME, "again").send_keys("moj-parol-77")
        b.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.see("Итого к начислению")
        self.see("Данные на")

        last = month_start(1)
        b.find_element(By.CSS_SELECTOR, 'nav a[href="/month?m=%s"]' % last.strftime("%Y-%m")).click()
        WebDriverWait(b, 20).until(lambda d: "m=" in d.current_url)
        total = b.find_element(By.ID, "total")
        self.assertEqual(total.text.replace("\u00a0", " "), self.statement_total(last))
        # At phone size: nothing wider than the screen but the tables' own scrolling, the total in view.
        self.assertLessEqual(b.execute_script("return document.documentElement.scrollWidth"), 360)
        rect = b.execute_script("return arguments[0].getBoundingClientRect().toJSON()", total)
        self.assertGreaterEqual(rect["left"], 0)
        self.assertLessEqual(rect["right"], 360)
        shot = os.path.join(self.tmp, "phone.png")
        b.save_screenshot(shot)
        self.assertGreater(os.path.getsize(shot), 10000)
        self.assertGreater(len(total.screenshot_as_png), 200)
        self.assertTrue(b.find_element(By.CSS_SELECTOR, "svg.chart").is_displayed())
        b.execute_script("document.querySelector('section.day').scrollIntoView()")
        b.save_screenshot(os.path.join(self.tmp, "phone-day.png"))
        b.execute_script("window.scrollTo(0, 0)")
        self.assertEqual(b.execute_script("return document.scripts.length"), 0)

        # His statement as PDF, with the same total.
        b.find_element(By.PARTIAL_LINK_TEXT, "Расчётный листок").click()
        pdf = None
        for _ in range(300):
            done = [n for n in os.listdir(self.downloads) if n.endswith(".pdf")]
            if done:
                pdf = os.path.join(self.downloads, done[0])
                break
            time.sleep(0.1)
        self.assertIsNotNone(pdf, "no PDF downloaded")
        time.sleep(0.3)
        self.assertEqual(self.pdf_total(pdf), total.text.replace("\u00a0", " "))

        # Another worker's address.
        b.get(self.base + "/month?m=%s&w=%d" % (last.strftime("%Y-%m"), self.other))
        self.see("Здесь видна только своя страница.")
        self.assertNotIn("Итого к начислению", b.page_source)

        # Out, and the page is gone with the session.
        b.get(self.base + "/month")
        b.find_element(By.CSS_SELECTOR, ".logout button").click()
        self.see("Вы вышли.")
        b.get(self.base + "/month?m=%s" % last.strftime("%Y-%m"))
        self.assertNotIn("Итого к начислению", b.page_source)
        self.see("Войдите")

        # The desktop look, for the eye: a browser of desktop size.
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--window-size=1280,1000", "--lang=ru"):
            options.add_argument(a)
        desk = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            self.browser, phone = desk, b
            self.log_in(self.login, "moj-parol-77")
            self.see("Итого к начислению")
            desk.get(self.base + "/month?m=%s" % last.strftime("%Y-%m"))
            desk.save_screenshot(os.path.join(self.tmp, "desktop.png"))
        finally:
            self.browser = phone
            desk.quit()

    def test_2_wrong_passwords_wait(self):
        b = self.browser
        b.delete_all_cookies()
        for i in range(5):
            self.log_in(self.login, "wrong-%d" % i)
            self.see("Неверный вход или пароль.")
        self.log_in(self.login, "moj-parol-77")
        self.see("Слишком много неверных паролей")
        self.assertNotIn("Итого к начислению", b.page_source)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabel", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
